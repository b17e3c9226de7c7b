// The report driver: the split of the transcript into the line table, the
// overflows, the CSV header, the delivery of report and error line, and the
// counts it leaves behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/line_table.h"
#include "driver/Unmanaged.h"
#include "support/test_state.h"
#include "support/transcript_builder.h"

namespace {

using klreport::kLineWidth;
using klreport::kMaxLines;

// A CSV run's first delivery begins with this text. The rows follow in the same delivery, so the
// tests compare only a prefix unless the run yields no rows.
const std::string kHeader = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";
const std::string kRowOverflow = "ERROR: Input buffer Row overflow\r\n";
const std::string kColOverflow = "ERROR: Input buffer Col overflow\r\n";

// Recording delivery function.
std::vector<std::string> g_deliveries;
std::int32_t g_delivery_result = 0;
// Stands in for the receiver of the report: it copies each text, since the tests compare
// deliveries after the run has ended, and answers with whatever result the test has set.
std::int32_t record(klreport::run_state& /*s*/, const char* text) {
  g_deliveries.emplace_back(text);
  return g_delivery_result;
}

struct run_s {
  std::int32_t code;
  std::vector<std::string> deliveries;
};

// Each call builds a new driver over the one shared test state, so the line table and the counts
// of a run outlive it and the next run starts on top of them. The recorder is cleared first, so
// the result holds this run's deliveries alone. The transcript goes in as a C string and would end
// at an embedded NUL.
run_s run(const std::string& transcript, std::int32_t type, std::int32_t delivery_result = 0) {
  g_deliveries.clear();
  g_delivery_result = delivery_result;
  klreport::Unmanaged driver(klreport_test::test_state());
  const std::int32_t code = driver.NativeParseReport(transcript.c_str(), record, type);
  return {code, g_deliveries};
}

// A log of one interval change (600 s) and three data rows.
klreport_test::transcript_s three_rows() {
  klreport_test::transcript_s t;
  t.log = {0xF5, 8};
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::uint8_t> r = klreport_test::pulse_record(0, 100);
    t.log.insert(t.log.end(), r.begin(), r.end());
  }
  return t;
}

// Every line gets its LF, the last one too, so the text counts as exactly n lines; text appended
// to it starts row n.
std::string lines_of(const std::string& line, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += line + "\n";
  return text;
}

struct split_case {
  const char* name;
  std::string input;
  // 1 stands for a split that succeeded: none of these inputs holds a dump, so the analyser then
  // ends in an error. 2 is a row overflow and 3 a column overflow.
  std::int32_t code;
  std::vector<std::string> rows;  // the line table afterwards (not checked after an overflow)
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const split_case& c, std::ostream* os) { *os << c.name; }

std::vector<split_case> split_cases() {
  // The lengths sit around the row width of 123. A line of 122 leaves one place for the NUL that
  // replaces its LF. After 123 characters the row is full: the end of the text is still accepted,
  // but any further character overflows, even a CR that would not be stored. A CR in a row with
  // room takes no place, so 122 characters and three CRs fit.
  const std::string a122(122, 'a'), a123(123, 'a'), a124(124, 'a');
  const std::vector<std::string> full(kMaxLines, "x");
  std::vector<std::string> full_but_last(kMaxLines - 1, "x");
  full_but_last.push_back(a123);
  return {
      {"Empty", "", 1, {}},
      {"CrLfLines", "abc\r\ndef\r\n", 1, {"abc", "def"}},
      {"UnterminatedLineIsStored", "abc", 1, {"abc"}},
      {"CrInsideALine", "a\rb\n", 1, {"ab"}},
      {"CrAnywhere", "\r\ra\r\r\nb\r\n\r", 1, {"a", "b"}},
      {"EmptyLines", "\n\r\n\nx\n", 1, {"", "", "", "x"}},
      {"TabAndHighBytesKept", "\t\x80\xff;\n", 1, {"\t\x80\xff;"}},
      {"Line122WithCrLf", a122 + "\r\n", 1, {a122}},
      {"Line122WithCrsBeforeLf", a122 + "\r\r\r\n", 1, {a122}},
      {"Line123WithLf", a123 + "\n", 3, {}},
      {"Line123WithCrLf", a123 + "\r\n", 3, {}},
      {"LaterLine123", "ok\n" + a123 + "\n", 3, {}},
      {"LastUnterminated123", "ok\n" + a123, 1, {"ok", a123}},
      {"LastUnterminated124", "ok\n" + a124, 3, {}},
      {"Lines2485", lines_of("x", kMaxLines), 1, full},
      {"Lines2484ThenUnterminated123", lines_of("x", kMaxLines - 1) + a123, 1, full_but_last},
      {"Lines2485ThenOneChar", lines_of("x", kMaxLines) + "y", 2, {}},
      {"Lines2485ThenCr", lines_of("x", kMaxLines) + "\r", 2, {}},
      {"Lines2485ThenLf", lines_of("x", kMaxLines) + "\n", 2, {}},
      {"RowOverflowBeforeColOverflow", lines_of("x", kMaxLines) + a124, 2, {}},
  };
}

class DriverSplit : public ::testing::TestWithParam<split_case> {};

TEST_P(DriverSplit, FillsTheLineTable) {
  const split_case& c = GetParam();
  // Leave text of an earlier run in every row: the split must not show it.
  run(lines_of(std::string(122, '#'), kMaxLines), klreport::kReportText);

  const run_s r = run(c.input, klreport::kReportCsv);

  EXPECT_EQ(r.code, c.code);
  if (c.code == klreport::kRunRowOverflow || c.code == klreport::kRunColOverflow) {
    EXPECT_EQ(r.deliveries, std::vector<std::string>{c.code == 2 ? kRowOverflow : kColOverflow});
    EXPECT_EQ(klreport_test::test_state().TmpOutIndex, 0U);  // no header, no analyser output
    return;
  }
  // The header with what the analyser wrote comes first, then the error line as a delivery of its
  // own.
  ASSERT_EQ(r.deliveries.size(), 2U);
  EXPECT_EQ(r.deliveries[0].substr(0, kHeader.size()), kHeader);
  // All rows are compared, not just those of the input, and over their full width, so a leftover
  // '#' behind a short line or below the last one fails. A line of 123 characters fills its row
  // with no NUL after it, which is why the strings are built with an explicit length.
  for (std::size_t row = 0; row < kMaxLines; ++row) {
    std::string expected = row < c.rows.size() ? c.rows[row] : "";
    expected.resize(kLineWidth, '\0');
    ASSERT_EQ(std::string(klreport_test::test_state().D[row], kLineWidth), expected) << "row " << row;
  }
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Driver, DriverSplit, ::testing::ValuesIn(split_cases()),
                         [](const ::testing::TestParamInfo<split_case>& info) { return std::string(info.param.name); });

// The analyser sees only LF-terminated lines: a transcript whose last dump
// line lacks its LF runs out of lines, and one with 2485 lines (the last of
// them the last dump line) is read completely.
TEST(Driver, LineCountCoversOnlyLfTerminatedLines) {
  const std::string text = three_rows().text();
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");

  EXPECT_EQ(run(text, klreport::kReportCsv).code, klreport::kRunOk);
  // Only the LF is dropped here: the last dump line is stored in full, yet it is not counted.
  EXPECT_EQ(run(text.substr(0, text.size() - 1), klreport::kReportCsv).code, klreport::kRunAnalyserError);
  const run_s cut = run(text.substr(0, text.size() - 2), klreport::kReportCsv);
  EXPECT_EQ(cut.code, klreport::kRunAnalyserError);
  ASSERT_EQ(cut.deliveries.size(), 2U);
  EXPECT_EQ(cut.deliveries[1], "Error: end of dump reached\r\n");

  // The junk lines bring the total to exactly kMaxLines, which also shows that the analyser passes
  // over lines ahead of the dump. One junk line more and the last dump line has no row.
  const std::size_t lines = three_rows().lines().size();
  const std::string padded = lines_of("junk", kMaxLines - lines) + text;
  const run_s full = run(padded, klreport::kReportCsv);
  EXPECT_EQ(full.code, klreport::kRunOk);
  EXPECT_EQ(run(lines_of("junk", kMaxLines - lines + 1) + text, klreport::kReportCsv).code, klreport::kRunRowOverflow);
}

TEST(Driver, ShorterLineOverAnEarlierLongerOneReadsNulPadded) {
  run(lines_of(std::string(122, 'z'), 10), klreport::kReportText);
  run("ab\n", klreport::kReportText);
  EXPECT_EQ(std::string(klreport_test::test_state().D[0], kLineWidth),
            std::string("ab") + std::string(kLineWidth - 2, '\0'));
  EXPECT_EQ(std::string(klreport_test::test_state().D[1], kLineWidth), std::string(kLineWidth, '\0'));
}

TEST(Driver, EmptyTranscriptStillRunsTheAnalyser) {
  const run_s csv = run("", klreport::kReportCsv);
  EXPECT_EQ(csv.code, klreport::kRunAnalyserError);
  EXPECT_EQ(csv.deliveries, (std::vector<std::string>{kHeader, "Error: end of dump reached\r\n"}));
}

TEST(Driver, CsvHeaderOnlyInTypeZeroAndPreCheckIsTheTextReport) {
  const std::string text = three_rows().text();
  const run_s csv = run(text, klreport::kReportCsv);
  const run_s report = run(text, klreport::kReportText);
  const run_s check = run(text, klreport::kReportPreCheck);

  ASSERT_EQ(csv.deliveries.size(), 1U);
  EXPECT_EQ(csv.deliveries[0].substr(0, kHeader.size()), kHeader);
  ASSERT_EQ(report.deliveries.size(), 1U);
  EXPECT_EQ(report.deliveries[0].find("date;time;"), std::string::npos);
  EXPECT_EQ(report.deliveries[0].substr(0, 5), "$Id: ");
  EXPECT_EQ(check.code, report.code);
  EXPECT_EQ(check.deliveries, report.deliveries);
}

// "Error: parse_v: dump too old: " is 30 characters; the error line is cut
// after 127 characters, so a field of 95 keeps its CR LF, 96 keeps the CR only.
TEST(Driver, ErrorLineIsCutAt127Characters) {
  // With 97 the prefix and field make up the 127 characters (30 + 97) and both CR and LF are lost;
  // with 114 the field itself is cut. 114 is also the longest field that can be tried: with
  // "Version " it makes a line of 122, the most that fits with its LF.
  for (const std::size_t field_length : {4U, 95U, 96U, 97U, 114U}) {
    SCOPED_TRACE(field_length);
    const std::string field = "1.00" + std::string(field_length - 4, 'x');
    const run_s r = run("v\r\nVersion " + field + "\r\n", klreport::kReportCsv);
    EXPECT_EQ(r.code, klreport::kRunAnalyserError);
    const std::string line = "Error: parse_v: dump too old: " + field + "\r\n";
    EXPECT_EQ(r.deliveries, (std::vector<std::string>{kHeader, line.substr(0, 127)}));
  }
}

TEST(Driver, DeliveryResultHasNoEffect) {
  const std::string ok = three_rows().text();
  const std::string error = "v\r\nVersion 1.00\r\n";
  // No line end is needed: the 124th character already overflows the row.
  const std::string overflow = std::string(200, 'a');
  for (const std::string* text : {&ok, &error, &overflow}) {
    for (const std::int32_t type : {klreport::kReportCsv, klreport::kReportText}) {
      const run_s base = run(*text, type, 0);
      EXPECT_GE(base.deliveries.size(), 1U);
      // 1, 2 and 3 are also run codes, so a delivery result leaking into the returned code would
      // show.
      for (const std::int32_t result : {-1, 1, 2, 3, 2147483647}) {
        const run_s other = run(*text, type, result);
        EXPECT_EQ(other.code, base.code);
        EXPECT_EQ(other.deliveries, base.deliveries);
      }
    }
  }
}

TEST(Driver, CountsAreZeroAfterAnOverflow) {
  // This driver never runs a report itself. It reads the counts that the drivers inside run()
  // leave in the shared state.
  klreport::Unmanaged driver(klreport_test::test_state());
  const std::string good = three_rows().text();
  for (const std::string& bad : {lines_of("", kMaxLines + 1), std::string(123, 'a') + "\n"}) {
    // A good run comes before each bad one, so that the zeros below are the work of the overflow
    // and not left from the start.
    ASSERT_EQ(run(good, klreport::kReportPreCheck).code, klreport::kRunOk);
    ASSERT_EQ(driver.GetumRowCount(), 3);
    ASSERT_EQ(driver.GetumInterval(), 600);
    EXPECT_GE(run(bad, klreport::kReportPreCheck).code, klreport::kRunRowOverflow);
    EXPECT_EQ(driver.GetumRowCount(), 0);
    EXPECT_EQ(driver.GetumInterval(), 0);
  }
}

}  // namespace
