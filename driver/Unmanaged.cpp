#include "driver/Unmanaged.h"

#include <cstdio>
#include <cstring>

#include "analysis/klprotparse.h"
#include "analysis/line_table.h"

namespace klreport {

namespace {

constexpr char kCsvHeader[] = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";
constexpr char kRowOverflow[] = "ERROR: Input buffer Row overflow\r\n";
constexpr char kColOverflow[] = "ERROR: Input buffer Col overflow\r\n";
constexpr std::size_t kLineEnd = 2;  // the CR LF of the overflow messages

void stop_at(run_state& s, std::uint32_t line, klreport_stop kind, const char* message, std::size_t length) {
  s.stop.nStopLine = line;
  s.stop.nStopKind = kind;
  s.stop.cStopMessage = message;
  s.stop.nStopMessageLength = length;
}

std::int32_t ignore_delivery(run_state& /*s*/, const char* /*cRowText*/) { return 0; }

// The split character by character, from `p` on with the row, column and
// line count reached so far. Returns the line count, or a negative value after
// an overflow has been delivered (its code negated). The line that overflowed
// is the one being stored, row + 1 counted from 1: after the last row of the
// table, the first line it cannot hold.
std::int32_t split_characters(run_state& s, const char* p, const char* end, std::size_t row, std::size_t col,
                              std::int32_t lines) {
  for (; p != end; ++p) {
    if (row == kMaxLines) {
      stop_at(s, kMaxLines + 1, KLREPORT_STOP_ROW_OVERFLOW, kRowOverflow, sizeof kRowOverflow - 1 - kLineEnd);
      s.UsedCallback(s, kRowOverflow);
      return -kRunRowOverflow;
    }
    if (col == kLineWidth) {
      stop_at(s, static_cast<std::uint32_t>(row + 1), KLREPORT_STOP_COL_OVERFLOW, kColOverflow,
              sizeof kColOverflow - 1 - kLineEnd);
      s.UsedCallback(s, kColOverflow);
      return -kRunColOverflow;
    }
    const char c = *p;
    if (c == '\n') {
      s.D[row][col] = '\0';
      col = 0;
      ++row;
      ++lines;
    } else if (c != '\r') {  // CR is dropped wherever it stands
      s.D[row][col++] = c;
    }
  }
  return lines;
}

// Splits the transcript into D a line at a time. A line of at most 122
// characters before its LF, apart from a CR just before the LF, can neither
// overflow its row nor fail a check, so it is copied whole, its CRs dropped.
// A longer line, and everything after it, goes through split_characters.
std::int32_t split_lines(run_state& s, const char* text, const char* end) {
  const char* p = text;
  std::size_t row = 0;
  std::int32_t lines = 0;
  while (p != end) {
    if (row == kMaxLines) return split_characters(s, p, end, row, 0, lines);  // row overflow
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const std::size_t length = static_cast<std::size_t>((lf != nullptr ? lf : end) - p);
    // A line most often ends in CR LF: its only CR is its last character.
    std::size_t body = length > 0 && p[length - 1] == '\r' ? length - 1 : length;
    if (body >= kLineWidth) return split_characters(s, p, end, row, 0, lines);
    if (std::memchr(p, '\r', body) == nullptr) {
      std::memcpy(s.D[row], p, body);
    } else {
      std::size_t col = 0;
      for (std::size_t i = 0; i < body; ++i) {
        if (p[i] != '\r') s.D[row][col++] = p[i];
      }
      body = col;
    }
    if (lf == nullptr) return lines;  // a last line without LF is not counted
    s.D[row][body] = '\0';
    ++row;
    ++lines;
    p = lf + 1;
  }
  return lines;
}

// Resets what the last run left (delivery function, report type, salvage
// flags, report buffer and scratch line, pre-check counts, stop, cut flag,
// the date tsc keeps)
// and splits the transcript into the line table.
// Returns the line count, or an overflow's code negated.
std::int32_t begin_run(run_state& s, const char* text, std::size_t length, delivery_fn tmpCallback,
                       std::int32_t nReportType, bool bSalvageDump, bool bChunked, anomaly_fn tmpAnomaly) {
  s.UsedCallback = tmpCallback;
  s.AnomalyCallback = tmpAnomaly;
  s.sLogFacts = log_facts_s{};
  s.TmpOutReportType = nReportType;
  s.bSalvage = bSalvageDump;
  s.bSalvaged = false;
  s.nSalvagedRows = 0;
  s.cTmpArr[kScratchCapacity - 1] = '\0';
  begin_report(s, bChunked);
  s.ncheckedRowCount = 0;
  s.ncheckedInterval = 0;
  s.stop = run_stop_s{};
  stop_at(s, 0, KLREPORT_STOP_NONE, "", 0);
  s.stop.bEmptyText = length == 0;
  s.tsc.layout = time_layout_E::none;  // no date kept yet
  return load_line_table(s, text, length);
}

// An empty text has no command line either; the analyser cannot tell it from
// one whose lines are all something else.
void stop_at_analysis(run_state& s, const char* message) {
  if (message == nullptr) return;
  const klreport_stop kind = s.stop.bEmptyText ? KLREPORT_STOP_EMPTY : analysis_stop_kind(s);
  stop_at(s, analysis_stop_line(s), kind, message, std::strlen(message));
}

}  // namespace

std::int32_t load_line_table(run_state& s, const char* cDataDump) {
  return load_line_table(s, cDataDump, std::strlen(cDataDump));
}

// Only the rows that the split before wrote can hold text: clearing them
// clears the table, and a short transcript after another does not clear all
// 300 KB of it. A split writes its complete lines and at most one row more,
// a last line without LF or the line that overflowed.
std::int32_t load_line_table(run_state& s, const char* text, std::size_t length) {
  std::memset(s.D, 0, s.nLineRowsWritten * kLineWidth);
  const auto* nul = static_cast<const char*>(std::memchr(text, '\0', length));
  const std::int32_t lines = split_lines(s, text, nul != nullptr ? nul : text + length);
  const std::size_t written = lines < 0 ? kMaxLines : static_cast<std::size_t>(lines) + 1;
  s.nLineRowsWritten = written < kMaxLines ? written : kMaxLines;
  return lines;
}

std::int32_t Unmanaged::NativeParseReport(const char* cDataDump, delivery_fn tmpCallback, std::int32_t nReportType) {
  return NativeParseReport(cDataDump, std::strlen(cDataDump), tmpCallback, nReportType);
}

std::int32_t Unmanaged::NativeParseReport(const char* cDataDump, std::size_t nLength, delivery_fn tmpCallback,
                                          std::int32_t nReportType, bool bSalvageDump, bool bChunked) {
  run_state& s = s_;
  const of_s writers = report_writers();
  const std::int32_t lines =
      begin_run(s, cDataDump, nLength, tmpCallback, nReportType, bSalvageDump, bChunked, nullptr);
  if (lines < 0) return -lines;

  if (nReportType == kReportCsv) AddToOutput(s, kCsvHeader);
  const char* message = analyse(s, &writers, static_cast<std::uint16_t>(lines));
  stop_at_analysis(s, message);
  s.stop.bReportCut = report_full(s);
  s.stop.nCutLine = s.stop.bReportCut ? analysis_cut_line(s) : 0;

  if (bChunked) {
    deliver_chunk(s);  // the last chunk; the earlier ones went as the buffer filled
  } else {
    s.cTmpOutArr[kReportCapacity - 1] = '\0';
    s.UsedCallback(s, s.cTmpOutArr);
  }
  if (message == nullptr) return kRunOk;

  std::snprintf(s.cTmpArr, kScratchCapacity, "Error: %s\r\n", message);
  s.cTmpArr[kScratchCapacity - 1] = '\0';
  s.UsedCallback(s, s.cTmpArr);
  return kRunAnalyserError;
}

std::int32_t Unmanaged::NativeReadItems(const char* cDataDump, std::size_t nLength, const of_s* writers,
                                        bool bSalvageDump, anomaly_fn tmpAnomaly) {
  run_state& s = s_;
  // No report is made: no header, and the record writers read no report type.
  const std::int32_t lines =
      begin_run(s, cDataDump, nLength, ignore_delivery, kReportText, bSalvageDump, false, tmpAnomaly);
  if (lines < 0) return -lines;
  const char* message = analyse(s, writers, static_cast<std::uint16_t>(lines));
  stop_at_analysis(s, message);
  return message == nullptr ? kRunOk : kRunAnalyserError;
}

std::int32_t Unmanaged::GetumRowCount() const { return s_.ncheckedRowCount; }
std::int32_t Unmanaged::GetumInterval() const { return s_.ncheckedInterval; }
std::uint32_t Unmanaged::GetumStopLine() const { return s_.stop.nStopLine; }
klreport_stop Unmanaged::GetumStopKind() const { return s_.stop.nStopKind; }
const char* Unmanaged::GetumStopMessage(std::size_t* nLength) const {
  *nLength = s_.stop.nStopMessageLength;
  return s_.stop.cStopMessage;
}
bool Unmanaged::GetumReportCut() const { return s_.stop.bReportCut; }
std::uint32_t Unmanaged::GetumCutLine() const { return s_.stop.nCutLine; }
bool Unmanaged::GetumSalvaged() const { return s_.bSalvaged; }
std::int32_t Unmanaged::GetumSalvagedRows() const { return s_.nSalvagedRows; }
const log_facts_s& Unmanaged::GetumLogFacts() const { return s_.sLogFacts; }

}  // namespace klreport
