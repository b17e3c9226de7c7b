#include "driver/Unmanaged.h"

#include <cstdio>
#include <cstring>

#include "analysis/klprotparse.h"
#include "driver/line_table.h"

namespace klreport {

char D[kMaxLines][kLineWidth];

namespace {

constexpr char kCsvHeader[] = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";

// Splits the transcript into D. Returns the line count, or a negative value
// after an overflow has been delivered (its code negated).
std::int32_t split_lines(const char* text) {
  std::size_t row = 0;
  std::size_t col = 0;
  std::int32_t lines = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (row == kMaxLines) {
      UsedCallback("ERROR: Input buffer Row overflow\r\n");
      return -kRunRowOverflow;
    }
    if (col == kLineWidth) {
      UsedCallback("ERROR: Input buffer Col overflow\r\n");
      return -kRunColOverflow;
    }
    const char c = *p;
    if (c == '\n') {
      D[row][col] = '\0';
      col = 0;
      ++row;
      ++lines;
    } else if (c != '\r') {  // CR is dropped wherever it stands
      D[row][col++] = c;
    }
  }
  return lines;
}

}  // namespace

std::int32_t Unmanaged::NativeParseReport(const char* cDataDump, delivery_fn tmpCallback,
                                          std::int32_t nReportType) {
  UsedCallback = tmpCallback;
  TmpOutReportType = nReportType;
  cTmpArr[kScratchCapacity - 1] = '\0';
  cTmpOutArr[kReportCapacity - 1] = '\0';
  TmpOutIndex = 0;
  ncheckedRowCount = 0;
  ncheckedInterval = 0;
  std::memset(D, 0, sizeof D);
  const of_s writers = report_writers();

  const std::int32_t lines = split_lines(cDataDump);
  if (lines < 0) return -lines;

  if (nReportType == kReportCsv) AddToOutput(kCsvHeader);
  const char* message = analyse(&writers, static_cast<std::uint16_t>(lines));

  cTmpOutArr[kReportCapacity - 1] = '\0';
  UsedCallback(cTmpOutArr);
  if (message == nullptr) return kRunOk;

  std::snprintf(cTmpArr, kScratchCapacity, "Error: %s\r\n", message);
  cTmpArr[kScratchCapacity - 1] = '\0';
  UsedCallback(cTmpArr);
  return kRunAnalyserError;
}

std::int32_t Unmanaged::GetumRowCount() { return ncheckedRowCount; }
std::int32_t Unmanaged::GetumInterval() { return ncheckedInterval; }

}  // namespace klreport
