#include "report/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace klreport {

namespace {

// The room of a chunk that starts at `start`: a whole chunk, or what is left
// below the report's limit, so that a report in chunks is cut at the very
// character a report delivered whole is.
std::uint32_t chunk_room(std::uint32_t start) {
  const std::size_t end =
      kReportCapacity - start > kReportChunkCapacity + 1 ? start + kReportChunkCapacity + 1 : kReportCapacity;
  return static_cast<std::uint32_t>(end);
}

}  // namespace

void begin_report(run_state& s, bool bChunked) {
  s.TmpOutIndex = 0;
  s.TmpOutChunkStart = 0;
  s.TmpOutRoom = bChunked ? chunk_room(0) : static_cast<std::uint32_t>(kReportCapacity);
  s.cTmpOutArr[0] = '\0';
  // The terminator of a full buffer; a report in chunks never reaches the
  // buffer's last page, which it need not touch.
  if (!bChunked) s.cTmpOutArr[kReportCapacity - 1] = '\0';
}

void deliver_chunk(run_state& s) {
  if (s.TmpOutIndex != s.TmpOutChunkStart) s.UsedCallback(s, s.cTmpOutArr);  // terminated at the fill index
  s.TmpOutChunkStart = s.TmpOutIndex;
  s.TmpOutRoom = chunk_room(s.TmpOutIndex);
}

// The append of append_output that does not fit. At the end of a chunk the
// chunk is delivered and the text goes into the next one; at the report's
// limit the report keeps its first 4194175 characters and a terminator in
// the buffer's last byte.
void append_output_cut(run_state& s, const char* text, std::size_t n) {
  if (s.TmpOutRoom != kReportCapacity) {
    deliver_chunk(s);
    append_output(s, text, n);
    return;
  }
  if (s.TmpOutIndex < kReportCapacity) {
    const std::size_t room = kReportCapacity - s.TmpOutIndex;
    std::memcpy(report_at(s), text, room);
    s.TmpOutIndex = kReportCapacity;
  }
  s.cTmpOutArr[kReportCapacity - 1 - s.TmpOutChunkStart] = '\0';
}

void AddToOutput(run_state& s, const char* cTextToAdd) {
  const std::size_t n = strnlen(cTextToAdd, kScratchCapacity);
  if (n < kScratchCapacity) {
    append_output(s, cTextToAdd, n);
    return;
  }
  // No caller passes more than 127 characters. Should one, copy 128 of them
  // and terminate right behind, so the report never shows text of an earlier
  // run.
  if (s.TmpOutRoom != kReportCapacity && s.TmpOutRoom - s.TmpOutIndex <= n) deliver_chunk(s);
  const std::size_t last = kReportCapacity - 1 - s.TmpOutChunkStart;  // of a full buffer
  if (s.TmpOutIndex >= kReportCapacity) {
    s.cTmpOutArr[last] = '\0';
    return;
  }
  const std::size_t room = s.TmpOutRoom - s.TmpOutIndex;
  const std::size_t copied = room < n ? room : n;
  std::memcpy(report_at(s), cTextToAdd, copied);
  s.TmpOutIndex += static_cast<std::uint32_t>(copied);
  if (s.TmpOutIndex == kReportCapacity) {
    s.cTmpOutArr[last] = '\0';
  } else {
    *report_at(s) = '\0';
  }
}

void add_formatted(run_state& s, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(s.cTmpArr, kScratchCapacity, format, ap);
  va_end(ap);
  AddToOutput(s, s.cTmpArr);
}

}  // namespace klreport
