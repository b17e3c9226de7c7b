#include "report/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace klreport {

// The append of append_output that does not fit: the buffer keeps its first
// 4194175 characters and a terminator in its last byte.
void append_output_cut(run_state& s, const char* text) {
  constexpr std::uint32_t kLast = kReportCapacity - 1;
  if (s.TmpOutIndex < kReportCapacity) {
    const std::size_t room = kReportCapacity - s.TmpOutIndex;
    std::memcpy(s.cTmpOutArr + s.TmpOutIndex, text, room);
    s.TmpOutIndex = kReportCapacity;
  }
  s.cTmpOutArr[kLast] = '\0';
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
  constexpr std::uint32_t kLast = kReportCapacity - 1;
  if (s.TmpOutIndex >= kReportCapacity) {
    s.cTmpOutArr[kLast] = '\0';
    return;
  }
  const std::size_t room = kReportCapacity - s.TmpOutIndex;
  const std::size_t copied = room < n ? room : n;
  std::memcpy(s.cTmpOutArr + s.TmpOutIndex, cTextToAdd, copied);
  s.TmpOutIndex += static_cast<std::uint32_t>(copied);
  s.cTmpOutArr[s.TmpOutIndex == kReportCapacity ? kLast : s.TmpOutIndex] = '\0';
}

void add_formatted(run_state& s, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(s.cTmpArr, kScratchCapacity, format, ap);
  va_end(ap);
  AddToOutput(s, s.cTmpArr);
}

}  // namespace klreport
