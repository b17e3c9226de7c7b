#include "report/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace klreport {

char cTmpOutArr[kReportCapacity];
std::uint32_t TmpOutIndex = 0;
char cTmpArr[kScratchCapacity];
std::int32_t TmpOutReportType = kReportCsv;
delivery_fn UsedCallback = nullptr;
std::int32_t ncheckedRowCount = 0;
std::int32_t ncheckedInterval = 0;
bool bSalvage = false;
bool bSalvaged = false;
std::int32_t nSalvagedRows = 0;
log_facts_s sLogFacts{};
anomaly_fn AnomalyCallback = nullptr;

// The append of append_output that does not fit: the buffer keeps its first
// 4194175 characters and a terminator in its last byte.
void append_output_cut(const char* text) {
  constexpr std::uint32_t kLast = kReportCapacity - 1;
  if (TmpOutIndex < kReportCapacity) {
    const std::size_t room = kReportCapacity - TmpOutIndex;
    std::memcpy(cTmpOutArr + TmpOutIndex, text, room);
    TmpOutIndex = kReportCapacity;
  }
  cTmpOutArr[kLast] = '\0';
}

void AddToOutput(const char* cTextToAdd) {
  const std::size_t n = strnlen(cTextToAdd, kScratchCapacity);
  if (n < kScratchCapacity) {
    append_output(cTextToAdd, n);
    return;
  }
  // No caller passes more than 127 characters. Should one, copy 128 of them
  // and terminate right behind, so the report never shows text of an earlier
  // run.
  constexpr std::uint32_t kLast = kReportCapacity - 1;
  if (TmpOutIndex >= kReportCapacity) {
    cTmpOutArr[kLast] = '\0';
    return;
  }
  const std::size_t room = kReportCapacity - TmpOutIndex;
  const std::size_t copied = room < n ? room : n;
  std::memcpy(cTmpOutArr + TmpOutIndex, cTextToAdd, copied);
  TmpOutIndex += static_cast<std::uint32_t>(copied);
  cTmpOutArr[TmpOutIndex == kReportCapacity ? kLast : TmpOutIndex] = '\0';
}

void add_formatted(const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::vsnprintf(cTmpArr, kScratchCapacity, format, ap);
  va_end(ap);
  AddToOutput(cTmpArr);
}

}  // namespace klreport
