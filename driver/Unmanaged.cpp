#include "driver/Unmanaged.h"

#include <cstdio>
#include <cstring>

#include "analysis/klprotparse.h"
#include "analysis/line_table.h"

namespace klreport {

char D[kMaxLines][kLineWidth];

namespace {

constexpr char kCsvHeader[] = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";
constexpr char kRowOverflow[] = "ERROR: Input buffer Row overflow\r\n";
constexpr char kColOverflow[] = "ERROR: Input buffer Col overflow\r\n";
constexpr std::size_t kLineEnd = 2;  // the CR LF of the overflow messages

// How the most recent run ended, for the result of the C interface.
std::uint32_t nStopLine = 0;
klreport_stop nStopKind = KLREPORT_STOP_NONE;
const char* cStopMessage = "";
std::size_t nStopMessageLength = 0;
bool bReportCut = false;
std::uint32_t nCutLine = 0;
bool bEmptyText = false;  // the run was handed no byte at all

void stop_at(std::uint32_t line, klreport_stop kind, const char* message, std::size_t length) {
  nStopLine = line;
  nStopKind = kind;
  cStopMessage = message;
  nStopMessageLength = length;
}

std::int32_t ignore_delivery(const char* /*cRowText*/) { return 0; }

// A run clears each row of the line table before it writes the row, whole:
// the readers at fixed columns read its padding as NUL. Rows past the last
// line of the transcript keep what an earlier run left, since nothing reads
// them, and clearing all of the table would cost a small run a quarter of its
// time.
void clear_row(std::size_t row) {
  // In words, not through memset: a string instruction's start would cost
  // more than the row.
  constexpr std::uint64_t kZero = 0;
  char* const r = D[row];
  for (std::size_t i = 0; i + sizeof kZero <= kLineWidth; i += sizeof kZero) std::memcpy(r + i, &kZero, sizeof kZero);
  std::memcpy(r + kLineWidth - sizeof kZero, &kZero, sizeof kZero);  // the last bytes, overlapping
}

// The split character by character, from `p` on with the row, column and
// line count reached so far. Returns the line count, or a negative value after
// an overflow has been delivered (its code negated). The line that overflowed
// is the one being stored, row + 1 counted from 1: after the last row of the
// table, the first line it cannot hold.
std::int32_t split_characters(const char* p, const char* end, std::size_t row, std::size_t col, std::int32_t lines) {
  if (col == 0 && row < kMaxLines) clear_row(row);
  for (; p != end; ++p) {
    if (row == kMaxLines) {
      stop_at(kMaxLines + 1, KLREPORT_STOP_ROW_OVERFLOW, kRowOverflow, sizeof kRowOverflow - 1 - kLineEnd);
      UsedCallback(kRowOverflow);
      return -kRunRowOverflow;
    }
    if (col == kLineWidth) {
      stop_at(static_cast<std::uint32_t>(row + 1), KLREPORT_STOP_COL_OVERFLOW, kColOverflow,
              sizeof kColOverflow - 1 - kLineEnd);
      UsedCallback(kColOverflow);
      return -kRunColOverflow;
    }
    const char c = *p;
    if (c == '\n') {
      D[row][col] = '\0';
      col = 0;
      ++row;
      ++lines;
      if (row < kMaxLines) clear_row(row);
    } else if (c != '\r') {  // CR is dropped wherever it stands
      D[row][col++] = c;
    }
  }
  return lines;
}

// Splits the transcript into D a line at a time. A line of at most 122
// characters before its LF, apart from a CR just before the LF, can neither
// overflow its row nor fail a check, so it is copied whole, its CRs dropped.
// A longer line, and everything after it, goes through split_characters.
std::int32_t split_lines(const char* text, const char* end) {
  const char* p = text;
  std::size_t row = 0;
  std::int32_t lines = 0;
  while (p != end) {
    if (row == kMaxLines) return split_characters(p, end, row, 0, lines);  // row overflow
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const std::size_t length = static_cast<std::size_t>((lf != nullptr ? lf : end) - p);
    // A line most often ends in CR LF: its only CR is its last character.
    std::size_t body = length > 0 && p[length - 1] == '\r' ? length - 1 : length;
    if (body >= kLineWidth) return split_characters(p, end, row, 0, lines);
    clear_row(row);
    if (std::memchr(p, '\r', body) == nullptr) {
      std::memcpy(D[row], p, body);
    } else {
      std::size_t col = 0;
      for (std::size_t i = 0; i < body; ++i) {
        if (p[i] != '\r') D[row][col++] = p[i];
      }
      body = col;
    }
    if (lf == nullptr) return lines;  // a last line without LF is not counted
    D[row][body] = '\0';
    ++row;
    ++lines;
    p = lf + 1;
  }
  return lines;
}

// Resets what the last run left (delivery function, report type, salvage
// flags, report buffer and scratch line, pre-check counts, stop, cut flag)
// and splits the transcript into the line table.
// Returns the line count, or an overflow's code negated.
std::int32_t begin_run(const char* text, std::size_t length, delivery_fn tmpCallback, std::int32_t nReportType,
                       bool bSalvageDump, anomaly_fn tmpAnomaly) {
  UsedCallback = tmpCallback;
  AnomalyCallback = tmpAnomaly;
  sLogFacts = log_facts_s{};
  TmpOutReportType = nReportType;
  bSalvage = bSalvageDump;
  bSalvaged = false;
  nSalvagedRows = 0;
  cTmpArr[kScratchCapacity - 1] = '\0';
  cTmpOutArr[kReportCapacity - 1] = '\0';
  TmpOutIndex = 0;
  ncheckedRowCount = 0;
  ncheckedInterval = 0;
  stop_at(0, KLREPORT_STOP_NONE, "", 0);
  bEmptyText = length == 0;
  bReportCut = false;
  nCutLine = 0;
  return load_line_table(text, length);
}

// An empty text has no command line either; the analyser cannot tell it from
// one whose lines are all something else.
void stop_at_analysis(const char* message) {
  if (message == nullptr) return;
  const klreport_stop kind = bEmptyText ? KLREPORT_STOP_EMPTY : analysis_stop_kind();
  stop_at(analysis_stop_line(), kind, message, std::strlen(message));
}

}  // namespace

std::int32_t load_line_table(const char* cDataDump) { return load_line_table(cDataDump, std::strlen(cDataDump)); }

std::int32_t load_line_table(const char* text, std::size_t length) {
  const auto* nul = static_cast<const char*>(std::memchr(text, '\0', length));
  return split_lines(text, nul != nullptr ? nul : text + length);
}

std::int32_t Unmanaged::NativeParseReport(const char* cDataDump, delivery_fn tmpCallback, std::int32_t nReportType) {
  return NativeParseReport(cDataDump, std::strlen(cDataDump), tmpCallback, nReportType);
}

std::int32_t Unmanaged::NativeParseReport(const char* cDataDump, std::size_t nLength, delivery_fn tmpCallback,
                                          std::int32_t nReportType, bool bSalvageDump) {
  const of_s writers = report_writers();
  const std::int32_t lines = begin_run(cDataDump, nLength, tmpCallback, nReportType, bSalvageDump, nullptr);
  if (lines < 0) return -lines;

  if (nReportType == kReportCsv) AddToOutput(kCsvHeader);
  const char* message = analyse(&writers, static_cast<std::uint16_t>(lines));
  stop_at_analysis(message);
  bReportCut = TmpOutIndex == kReportCapacity;
  nCutLine = bReportCut ? analysis_cut_line() : 0;

  cTmpOutArr[kReportCapacity - 1] = '\0';
  UsedCallback(cTmpOutArr);
  if (message == nullptr) return kRunOk;

  std::snprintf(cTmpArr, kScratchCapacity, "Error: %s\r\n", message);
  cTmpArr[kScratchCapacity - 1] = '\0';
  UsedCallback(cTmpArr);
  return kRunAnalyserError;
}

std::int32_t Unmanaged::NativeReadItems(const char* cDataDump, std::size_t nLength, const of_s* writers,
                                        bool bSalvageDump, anomaly_fn tmpAnomaly) {
  // No report is made: no header, and the record writers read no report type.
  const std::int32_t lines = begin_run(cDataDump, nLength, ignore_delivery, kReportText, bSalvageDump, tmpAnomaly);
  if (lines < 0) return -lines;
  const char* message = analyse(writers, static_cast<std::uint16_t>(lines));
  stop_at_analysis(message);
  return message == nullptr ? kRunOk : kRunAnalyserError;
}

std::int32_t Unmanaged::GetumRowCount() { return ncheckedRowCount; }
std::int32_t Unmanaged::GetumInterval() { return ncheckedInterval; }
std::uint32_t Unmanaged::GetumStopLine() { return nStopLine; }
klreport_stop Unmanaged::GetumStopKind() { return nStopKind; }
const char* Unmanaged::GetumStopMessage(std::size_t* nLength) {
  *nLength = nStopMessageLength;
  return cStopMessage;
}
bool Unmanaged::GetumReportCut() { return bReportCut; }
std::uint32_t Unmanaged::GetumCutLine() { return nCutLine; }
bool Unmanaged::GetumSalvaged() { return bSalvaged; }
std::int32_t Unmanaged::GetumSalvagedRows() { return nSalvagedRows; }
const log_facts_s& Unmanaged::GetumLogFacts() { return sLogFacts; }

}  // namespace klreport
