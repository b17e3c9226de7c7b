// The report driver: one complete run of the library per NativeParseReport.
#pragma once

#include <cstdint>

#include "report/output.h"

namespace klreport {

// Result codes of a run.
constexpr std::int32_t kRunOk = 0;
constexpr std::int32_t kRunAnalyserError = 1;
constexpr std::int32_t kRunRowOverflow = 2;
constexpr std::int32_t kRunColOverflow = 3;

// Clears the line table and splits the NUL-terminated transcript into it, one
// row per LF-terminated line, CRs dropped. Returns the line count; after a row
// or column overflow, whose message has gone to UsedCallback, the result code
// 2 or 3 negated.
std::int32_t load_line_table(const char* cDataDump);

// Has no data of its own: all run state is module-wide, one run at a time.
class Unmanaged {
 public:
  // Splits the NUL-terminated transcript into the line table, runs the
  // analyser and hands the report, then any error line, to tmpCallback.
  std::int32_t NativeParseReport(const char* cDataDump, delivery_fn tmpCallback, std::int32_t nReportType);

  // The pre-check counts left by the most recent run.
  std::int32_t GetumRowCount();
  std::int32_t GetumInterval();
};

}  // namespace klreport
