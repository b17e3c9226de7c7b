#include "report/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace klreport {

namespace {

// The fill indexes of the chunk that starts after `start` characters of
// report: a whole chunk, or what is left below the report's limit, so that a
// report in chunks is cut at the very character a report delivered whole is.
void start_chunk(run_state& s, std::size_t start) {
  const std::size_t left = kReportCapacity - start;
  const std::size_t room = left > kReportChunkCapacity + 1 ? kReportChunkCapacity + 1 : left;
  s.TmpOutChunkStart = static_cast<std::uint32_t>(start);
  s.TmpOutIndex = 0;
  s.TmpOutRoom = static_cast<std::uint32_t>(room);
  s.TmpOutRowRoom = static_cast<std::uint32_t>(room > kScratchCapacity ? room - kScratchCapacity : 0);
  s.TmpOutFull = static_cast<std::uint32_t>(left);
}

}  // namespace

void begin_report(run_state& s, bool bChunked) {
  if (bChunked) {
    start_chunk(s, 0);
  } else {
    // The whole buffer is one chunk.
    s.TmpOutChunkStart = 0;
    s.TmpOutIndex = 0;
    s.TmpOutRoom = kReportCapacity;
    s.TmpOutRowRoom = kReportCapacity - kScratchCapacity;
    s.TmpOutFull = kReportCapacity;
    // The terminator of a full buffer; a report in chunks never reaches the
    // buffer's last page, which it need not touch.
    s.cTmpOutArr[kReportCapacity - 1] = '\0';
  }
  s.cTmpOutArr[0] = '\0';
}

void deliver_chunk(run_state& s) {
  // A cut report's last character was replaced by its terminator.
  const std::size_t length = report_full(s) ? s.TmpOutFull - 1 : s.TmpOutIndex;
  if (length != 0) s.UsedCallback(s, s.cTmpOutArr);  // terminated behind its length
  start_chunk(s, s.TmpOutChunkStart + length);
}

// The append of append_output that does not fit. At the end of a chunk the
// chunk is delivered and the text goes into the next one; at the report's
// limit the report keeps its first 4194175 characters and a terminator in
// the last byte of its room.
void append_output_cut(run_state& s, const char* text, std::size_t n) {
  if (s.TmpOutRoom != s.TmpOutFull) {
    deliver_chunk(s);
    append_output(s, text, n);
    return;
  }
  if (s.TmpOutIndex < s.TmpOutFull) {
    const std::size_t room = s.TmpOutFull - s.TmpOutIndex;
    std::memcpy(report_at(s), text, room);
    s.TmpOutIndex = s.TmpOutFull;
  }
  s.cTmpOutArr[s.TmpOutFull - 1] = '\0';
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
  if (s.TmpOutRoom != s.TmpOutFull && s.TmpOutRoom - s.TmpOutIndex <= n) deliver_chunk(s);
  if (s.TmpOutIndex >= s.TmpOutFull) {
    s.cTmpOutArr[s.TmpOutFull - 1] = '\0';
    return;
  }
  const std::size_t room = s.TmpOutRoom - s.TmpOutIndex;
  const std::size_t copied = room < n ? room : n;
  std::memcpy(report_at(s), cTextToAdd, copied);
  s.TmpOutIndex += static_cast<std::uint32_t>(copied);
  s.cTmpOutArr[s.TmpOutIndex == s.TmpOutFull ? s.TmpOutFull - 1 : s.TmpOutIndex] = '\0';
}

void add_formatted(run_state& s, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(s.cTmpArr, kScratchCapacity, format, ap);
  va_end(ap);
  AddToOutput(s, s.cTmpArr);
}

}  // namespace klreport
