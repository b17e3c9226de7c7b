// KLREPORT_SALVAGE in the C interface: the flag on both runs, the result
// fields it fills, and callers built against the result without them.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/c_report.h"
#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace klreport_test {
namespace {

// Reads in binary mode so that line ends reach the comparisons byte for byte. EXPECT is used
// because ASSERT cannot return from a function with a result; a file that does not open is
// reported by path and read as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 7.09 transcript of 20 one-minute rows (42 bytes, two dump lines), its
// second dump line with a wrong checksum: the first line's 32 bytes hold the
// interval record and 15 rows.
transcript_s two_line_log() {
  // Only the log bytes are set; the rest of the transcript keeps the builder's defaults. 2 bytes
  // of interval record and 20 records of 2 bytes make the 42.
  transcript_s t;
  t.log = cat({{0xF5, 0x0B}, repeat(pulse_record(0, 9), 20)});
  return t;
}
// Expects the last line of the transcript to be a dump line, which holds for two_line_log().
std::string with_bad_second_line(const transcript_s& t) {
  std::vector<std::string> lines = t.lines();
  std::string& second = lines[lines.size() - 1];
  // The 32 bytes of a full line take 64 hex digits, indices 0 to 63, so index 65 lies behind them
  // in the checksum. Swapping '0' for '1', and any other digit for '0', changes the character in
  // each case and leaves a hex digit, so the line keeps its length and form and only the checksum
  // comparison can fail.
  second[65] = second[65] == '0' ? '1' : '0';
  return join(lines);
}

// Runs each complete example with the flag set and compares with the stored outputs: on a log
// without a fault, the flag must not change a byte of any format.
TEST(SalvageFlag, LeavesTheExamplesAsTheyAre) {
  for (const char* name : {"fw540-dumpline5", "fw650-dumpline6", "fw709-two-sets"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(KLREPORT_SOURCE_DIR) + "/examples/" + name;
    const std::string transcript = read_file(base + ".txt");
    const c_report_s csv = c_report(transcript, KLREPORT_CSV, KLREPORT_SALVAGE);
    const c_report_s text = c_report(transcript, KLREPORT_TEXT, KLREPORT_SALVAGE);
    const c_report_s check = c_report(transcript, KLREPORT_PRECHECK, KLREPORT_SALVAGE);
    EXPECT_EQ(csv.text, read_file(base + ".csv"));
    EXPECT_EQ(text.text, read_file(base + ".report.txt"));
    // The pre-check is compared through its result fields: code, rows and interval are put into
    // the layout of the stored .check.txt.
    EXPECT_EQ("result: " + std::to_string(check.code) + "\nrows: " + std::to_string(check.result.rows) +
                  "\ninterval: " + std::to_string(check.result.interval) + "\n",
              read_file(base + ".check.txt"));
    // Nothing was cut from these logs, so asking for a salvage must not be reported as having made
    // one.
    for (const c_report_s* run : {&csv, &text, &check}) {
      EXPECT_EQ(run->result.salvaged, 0);
      EXPECT_EQ(run->result.salvaged_rows, 0);
    }
    const struct {
      std::int32_t format;
      const char* suffix;
    } made_from_records[] = {{KLREPORT_JSON, ".jsonl"},
                             {KLREPORT_SUMMARY, ".summary.txt"},
                             {KLREPORT_SVG, ".svg"},
                             {KLREPORT_HTML, ".html"}};
    for (const auto& f : made_from_records) {
      EXPECT_EQ(c_report(transcript, f.format, KLREPORT_SALVAGE).text, read_file(base + f.suffix)) << f.suffix;
    }
  }
}

TEST(SalvageFlag, OtherBitsAreRefusedOnBothRuns) {
  const std::string transcript = two_line_log().text();
  // 8 is an undefined bit alone; the second value pairs the defined flag with an undefined one, so
  // a known bit must not let an unknown one through.
  for (const std::uint32_t flags : {8U, KLREPORT_SALVAGE | 0x80000000U}) {
    klreport_result result{};
    result.size = sizeof result;
    EXPECT_EQ(klreport_report(transcript.data(), transcript.size(), KLREPORT_TEXT, flags, nullptr, nullptr, &result),
              KLREPORT_BAD_ARGUMENT);
    EXPECT_EQ(klreport_read(transcript.data(), transcript.size(), flags, nullptr, nullptr, &result),
              KLREPORT_BAD_ARGUMENT);
    // The result began zeroed, so this shows that neither refused run set the field.
    EXPECT_EQ(result.salvaged, 0);
  }
}

TEST(SalvageFlag, TheRecordRunGivesTheRowsOfTheVerifiedLines) {
  // Collects what the callbacks deliver. They are lambdas without captures, as C function pointers
  // require, so they reach this object through the user pointer given to klreport_read.
  struct seen_s {
    std::vector<std::uint64_t> pulses;
    std::vector<std::uint16_t> valid;
  };
  // Zeroing leaves the callbacks not set below null, and size tells the library which version of
  // the struct it was given.
  klreport_records records{};
  records.size = sizeof records;
  records.row = [](void* user, const klreport_row* row) { static_cast<seen_s*>(user)->pulses.push_back(row->pulses); };
  records.valid_bytes = [](void* user, std::uint16_t n) { static_cast<seen_s*>(user)->valid.push_back(n); };
  const std::string bad = with_bad_second_line(two_line_log());

  seen_s seen;
  klreport_result result{};
  result.size = sizeof result;
  // Salvaging does not turn the failure into a success: the rows are delivered, yet the code
  // remains that of the checksum error.
  EXPECT_EQ(klreport_read(bad.data(), bad.size(), KLREPORT_SALVAGE, &records, &seen, &result), KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(seen.pulses, std::vector<std::uint64_t>(15, 9));
  // One call with 32, the bytes of the first line; the 10 log bytes of the failed second line are
  // not counted as valid.
  EXPECT_EQ(seen.valid, std::vector<std::uint16_t>{32});
  EXPECT_EQ(result.salvaged, 1);
  EXPECT_EQ(result.salvaged_rows, 15);
  EXPECT_EQ(result.rows, 15);
  // rfind with position 0 can match only at the start, so this tests a prefix; the details after
  // the colon are left open.
  EXPECT_EQ(std::string(result.message).rfind("parse_prot: checksum error: ", 0), 0U) << result.message;
  EXPECT_EQ(result.line, static_cast<std::uint32_t>(two_line_log().lines().size()));  // the last line

  seen_s plain;
  // The same result is passed again on purpose: it still holds salvaged = 1 from the run above, so
  // the 0 expected below shows that a run clears the field.
  EXPECT_EQ(klreport_read(bad.data(), bad.size(), 0, &records, &plain, &result), KLREPORT_ANALYSIS_ERROR);
  EXPECT_TRUE(plain.pulses.empty());
  EXPECT_TRUE(plain.valid.empty());
  EXPECT_EQ(result.salvaged, 0);
}

// Counts the places where `what` begins. The search goes on one character after each hit, so
// overlapping hits count too: "aa" is found twice in "aaa". `what` should not be empty, as that
// matches at every position.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The formats made from the records say whether the log was salvaged: the
// JSON end object after its summary, the summary in its result line.
TEST(SalvageFlag, TheRecordFormatsSayWhetherTheySalvaged) {
  const std::string bad = with_bad_second_line(two_line_log());
  // Transcript lines are counted from 1, so the number of lines is also the number of the last
  // line, where the checksum fails.
  const std::string line = std::to_string(two_line_log().lines().size());
  const c_report_s json = c_report(bad, KLREPORT_JSON, KLREPORT_SALVAGE);
  const c_report_s summary = c_report(bad, KLREPORT_SUMMARY, KLREPORT_SALVAGE);
  EXPECT_EQ(count_of(json.text, "{\"type\":\"row\""), 15U);
  EXPECT_NE(json.text.find(",\"line\":" + line + ",\"summary\":{"), std::string::npos) << json.text;
  // The keys are matched with their neighbours to fix their order as well as their values. A
  // salvaged run also carries at least one warning, hence the opening "[{".
  EXPECT_NE(json.text.find("},\"salvaged\":true,\"salvaged_rows\":15,\"stop\":\"dump_checksum\",\"warnings\":[{"),
            std::string::npos)
      << json.text;
  EXPECT_NE(summary.text.find("Rows       : 15, 15 with a dose rate\n"), std::string::npos) << summary.text;
  EXPECT_NE(summary.text.find("Result     : 1, salvaged, stopped at line " + line + ": parse_prot: checksum error: "),
            std::string::npos)
      << summary.text;

  // The same log without the flag: no row is given out, and salvaged_rows is null rather than 0,
  // while the kind of stop stays the same.
  const c_report_s plain_json = c_report(bad, KLREPORT_JSON, 0);
  const c_report_s plain_summary = c_report(bad, KLREPORT_SUMMARY, 0);
  EXPECT_EQ(count_of(plain_json.text, "{\"type\":\"row\""), 0U);
  EXPECT_NE(plain_json.text.find("},\"salvaged\":false,\"salvaged_rows\":null,\"stop\":\"dump_checksum\","
                                 "\"warnings\":[],\"counting\":{\"windows\":0,"),
            std::string::npos)
      << plain_json.text;
  EXPECT_NE(plain_summary.text.find("Result     : 1, stopped at line " + line + ": parse_prot: checksum error: "),
            std::string::npos)
      << plain_summary.text;
}

// The pictures say it where they say a stop: the page in its badge, its
// alert and its result, both in the line over the plot.
TEST(SalvageFlag, ThePicturesSayWhetherTheySalvaged) {
  const std::string bad = with_bad_second_line(two_line_log());
  // Ends at the colon, as the rest of the message is not fixed here. The count of 15 and the line
  // number are part of the match.
  const std::string sentence = "Salvaged 15 rows from the log before transcript line " +
                               std::to_string(two_line_log().lines().size()) + ": parse_prot: checksum error: ";
  const c_report_s html = c_report(bad, KLREPORT_HTML, KLREPORT_SALVAGE);
  const c_report_s svg = c_report(bad, KLREPORT_SVG, KLREPORT_SALVAGE);
  EXPECT_EQ(html.code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(count_of(html.text, "<tr class=\"r\">"), 15U);
  EXPECT_NE(html.text.find("<span class=\"badge warn\">salvaged</span>"), std::string::npos);
  // The alert, the result and the plot in the page.
  EXPECT_EQ(count_of(html.text, sentence), 3U) << html.text;
  EXPECT_EQ(svg.code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(count_of(svg.text, sentence), 1U) << svg.text;

  for (const std::int32_t format : {KLREPORT_HTML, KLREPORT_SVG}) {
    const c_report_s plain = c_report(bad, format, 0);
    // The first letter is left out so that both "Salvaged" and "salvaged" would be found.
    EXPECT_EQ(plain.text.find("alvaged"), std::string::npos) << plain.text;
    EXPECT_NE(plain.text.find("The analysis stopped early at transcript line "), std::string::npos);
  }
}

// A caller built before the salvage fields gives a smaller size: the library
// writes no byte past it, and no field it cuts in half.
TEST(SalvageFlag, AnOlderResultGetsNoSalvageFields) {
  const std::string bad = with_bad_second_line(two_line_log());
  // The three sizes end before salvaged, between salvaged and salvaged_rows, and two bytes into
  // salvaged_rows.
  for (const std::size_t size : {offsetof(klreport_result, salvaged), offsetof(klreport_result, salvaged_rows),
                                 offsetof(klreport_result, salvaged_rows) + 2}) {
    SCOPED_TRACE(size);
    klreport_result result;
    // Every byte gets a known pattern, so that any write beyond the allowed fields shows up. Size
    // must be set after this, or the pattern would overwrite it.
    std::memset(&result, 0x5A, sizeof result);
    result.size = static_cast<std::uint32_t>(size);
    EXPECT_EQ(klreport_report(bad.data(), bad.size(), KLREPORT_CSV, KLREPORT_SALVAGE, nullptr, nullptr, &result),
              KLREPORT_ANALYSIS_ERROR);
    EXPECT_EQ(std::string(result.message).rfind("parse_prot: checksum error: ", 0), 0U);
    // The bytes of any object may be read through unsigned char, so the check also covers fields
    // and padding beyond the given size.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&result);
    // Where the untouched bytes must begin. With the size two bytes into salvaged_rows, that field
    // does not fit whole, so the limit falls back to its start, the same as for the second size.
    const std::size_t filled = size >= offsetof(klreport_result, salvaged_rows)
                                   ? offsetof(klreport_result, salvaged_rows)
                                   : offsetof(klreport_result, salvaged);
    // For the smallest size salvaged still holds the pattern, so its value is checked only where
    // the caller has room for it.
    if (filled > offsetof(klreport_result, salvaged)) {
      EXPECT_EQ(result.salvaged, 1);
    }
    // ASSERT ends the test at the first changed byte instead of reporting each one after it.
    for (std::size_t i = filled; i < sizeof result; ++i) ASSERT_EQ(bytes[i], 0x5A) << "byte " << i;
  }
}

}  // namespace
}  // namespace klreport_test
