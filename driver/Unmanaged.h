// The report driver: one complete run of the library per NativeParseReport.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "report/output.h"
#include "report/writer_table.h"

namespace klreport {

// Result codes of a run.
constexpr std::int32_t kRunOk = 0;
constexpr std::int32_t kRunAnalyserError = 1;
constexpr std::int32_t kRunRowOverflow = 2;
constexpr std::int32_t kRunColOverflow = 3;

// Splits the NUL-terminated transcript into the line table, one row per
// LF-terminated line, CRs dropped, each row cleared whole before it is
// written; rows past the line count are left as they were. Returns the line
// count; after a row
// or column overflow, whose message has gone to UsedCallback, the result code
// 2 or 3 negated.
std::int32_t load_line_table(run_state& s, const char* cDataDump);
// The same for `length` bytes of `text`; a NUL among them ends the text.
std::int32_t load_line_table(run_state& s, const char* text, std::size_t length);

// The driver of the runs in one state: it stands alone, apart from the
// analyser and the writers, because it is the one piece that knows the order
// of a run (reset, split, header, analysis, delivery, error line) and what
// the result reads after it. It holds nothing but the state it works in, so
// a driver is made for each run and the state outlives it.
class Unmanaged {
 public:
  explicit Unmanaged(run_state& s) : s_(s) {}

  // Splits the NUL-terminated transcript into the line table, runs the
  // analyser and hands the report, then any error line, to tmpCallback.
  std::int32_t NativeParseReport(const char* cDataDump, delivery_fn tmpCallback, std::int32_t nReportType);
  // The same run over `nLength` bytes of `cDataDump`; a NUL among them ends
  // the text. With bSalvageDump a dump that fails in one of its lines is
  // decoded up to the last line that verified (GetumSalvaged). With
  // bChunked the report goes to tmpCallback in chunks of at most
  // kReportChunkCapacity characters as the buffer's first bytes fill, the
  // last one at the end of the run; the chunks joined are the report a run
  // without it delivers in one call, cut at the same character.
  std::int32_t NativeParseReport(const char* cDataDump, std::size_t nLength, delivery_fn tmpCallback,
                                 std::int32_t nReportType, bool bSalvageDump = false, bool bChunked = false);

  // Runs the analyser with the writer set `writers` instead of the report's:
  // no report is made and nothing is delivered, not even an overflow message.
  // Each clock anomaly goes to tmpAnomaly (may be null) before its row.
  // Returns the code a report run would; the counts are those the writers
  // keep.
  std::int32_t NativeReadItems(const char* cDataDump, std::size_t nLength, const of_s* writers,
                               bool bSalvageDump = false, anomaly_fn tmpAnomaly = nullptr);

  // The pre-check counts left by the most recent run.
  std::int32_t GetumRowCount() const;
  std::int32_t GetumInterval() const;

  // Where the most recent run stopped: the 1-based transcript line the
  // analyser was reading when it failed ("end of dump reached": the last
  // line, 0 for an empty transcript), or the line that overflowed; 0 after a
  // complete run.
  std::uint32_t GetumStopLine() const;
  // Where, as a program acts on it: the analyser's kind, EMPTY for a run
  // handed no byte, or the overflow's; KLREPORT_STOP_NONE after a complete
  // run.
  klreport_stop GetumStopKind() const;
  // Why it stopped: the analyser's message in full (the error line keeps at
  // most 127 characters of "Error: " and it), or the overflow message without
  // its CR LF; "" after a complete run. Valid until the next run.
  const char* GetumStopMessage(std::size_t* nLength) const;
  // Whether the report of the most recent run reached 4194175 characters and
  // lost what came after; false after a run that made no report.
  bool GetumReportCut() const;
  // When it was cut: the 1-based transcript line of the first item whose
  // text the report lacks (for a log record the dump line holding its first
  // byte); 0 otherwise.
  std::uint32_t GetumCutLine() const;
  // Whether the most recent run salvaged its log from a dump that failed in
  // a line, and the data rows it decoded from the lines before (0 otherwise).
  bool GetumSalvaged() const;
  std::int32_t GetumSalvagedRows() const;
  // The log's rows, first and last time, clock anomalies and serial number
  // as the most recent run found them (all 0 or "" where it did not reach
  // them).
  const log_facts_s& GetumLogFacts() const;

 private:
  run_state& s_;
};

}  // namespace klreport
