#include "driver/Unmanaged.h"

#include <cstdio>
#include <cstring>

#include "analysis/klprotparse.h"
#include "analysis/line_table.h"

namespace klreport {

char D[kMaxLines][kLineWidth];

namespace {

constexpr char kCsvHeader[] = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";

// The split character by character, from `p` on with the row, column and
// line count reached so far. Returns the line count, or a negative value after
// an overflow has been delivered (its code negated).
std::int32_t split_characters(const char* p, std::size_t row, std::size_t col, std::int32_t lines) {
  for (; *p != '\0'; ++p) {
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

// Splits the transcript into D a line at a time. A line of at most 122
// characters before its LF, apart from a CR just before the LF, can neither
// overflow its row nor fail a check, so it is copied whole, its CRs dropped.
// A longer line, and everything after it, goes through split_characters.
std::int32_t split_lines(const char* text) {
  const char* p = text;
  const char* const end = text + std::strlen(text);
  std::size_t row = 0;
  std::int32_t lines = 0;
  while (p != end) {
    if (row == kMaxLines) return split_characters(p, row, 0, lines);  // row overflow
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const std::size_t length = static_cast<std::size_t>((lf != nullptr ? lf : end) - p);
    // A line most often ends in CR LF: its only CR is its last character.
    std::size_t body = length > 0 && p[length - 1] == '\r' ? length - 1 : length;
    if (body >= kLineWidth) return split_characters(p, row, 0, lines);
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

}  // namespace

std::int32_t load_line_table(const char* cDataDump) {
  std::memset(D, 0, sizeof D);
  return split_lines(cDataDump);
}

std::int32_t Unmanaged::NativeParseReport(const char* cDataDump, delivery_fn tmpCallback, std::int32_t nReportType) {
  UsedCallback = tmpCallback;
  TmpOutReportType = nReportType;
  cTmpArr[kScratchCapacity - 1] = '\0';
  cTmpOutArr[kReportCapacity - 1] = '\0';
  TmpOutIndex = 0;
  ncheckedRowCount = 0;
  ncheckedInterval = 0;
  const of_s writers = report_writers();

  const std::int32_t lines = load_line_table(cDataDump);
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
