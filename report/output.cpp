#include "report/output.h"

#include <cstdarg>
#include <cstdio>

namespace klreport {

char cTmpOutArr[kReportCapacity];
std::uint32_t TmpOutIndex = 0;
char cTmpArr[kScratchCapacity];
std::int32_t TmpOutReportType = kReportCsv;
delivery_fn UsedCallback = nullptr;
std::int32_t ncheckedRowCount = 0;
std::int32_t ncheckedInterval = 0;

void AddToOutput(const char* cTextToAdd) {
  constexpr std::uint32_t kLast = kReportCapacity - 1;
  if (TmpOutIndex >= kReportCapacity) {
    cTmpOutArr[kLast] = '\0';
    return;
  }
  for (std::size_t copied = 0; copied < kScratchCapacity; ++copied) {
    const char c = cTextToAdd[copied];
    cTmpOutArr[TmpOutIndex] = c;
    if (c == '\0') return;  // the next append overwrites this terminator
    if (++TmpOutIndex == kReportCapacity) {
      cTmpOutArr[kLast] = '\0';  // full: keep the first 4194175 characters
      return;
    }
  }
  // No caller passes more than 127 characters. Should one, terminate right
  // behind what was copied so the report never shows text of an earlier run.
  cTmpOutArr[TmpOutIndex] = '\0';
}

void add_formatted(const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(cTmpArr, kScratchCapacity, format, ap);
  va_end(ap);
  AddToOutput(cTmpArr);
}

}  // namespace klreport
