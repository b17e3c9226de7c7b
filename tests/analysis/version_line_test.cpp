// The answer to "v": every message, the suffix, the serial-number range, the
// size field, the field counts of each firmware generation, and the values
// handed back to the scanner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "support/scan_helpers.h"
#include "support/test_names.h"
#include "support/test_state.h"

namespace klreport_test {
namespace {

using scan::lines_t;
using scan::operator+;

// The device lines of the suffix "CA05".
const lines_t kCA05 = {"Tube in fw : ZP 1401", "Device type: Akku", "Flags      : 5"};
// What an old version line reports after its firmware text.
const lines_t kOldNA = {"Tube in fw : N/A", "Device type: N/A", "Dump date  : N/A", "Dump time  : N/A",
                        "CPU/HW info: N/A"};
// The date and time fields are reported as they stand, without a check of their form, so "d" and
// "t" are enough. A hardware line, where the generation has one, goes in front of this list.
const lines_t kSnDateTime = {"Device S/N : 012345", "Dump date  : d", "Dump time  : t"};
// For an accepted line this is the expected ending: it shows that the version line passed and the
// scanner went on to look for the next section.
const std::string kEnd = "Error: end of dump reached";

struct line_case {
  std::string line;  // the answer to "v"
  // Written without the "Dump info" line, which expected_report() adds from the line itself.
  lines_t report;    // the report after "Dump info  : <line>"
};
// Prints the line quoted and escaped, so that tabs, vertical tabs and trailing blanks can be seen
// in a failure message.
void PrintTo(const line_case& c, std::ostream* os) { *os << testing::PrintToString(c.line); }
// The lines hold blanks, dots and control characters, which gtest does not accept in a test name,
// so the text has to go through test_name() first.
std::string line_name(const testing::TestParamInfo<line_case>& info) { return test_name(info.param.line); }

// A transcript of "v" and the line alone: after the version line the scanner
// runs out of lines at its next search.
std::string report_after_version(const std::string& line) { return scan::text_report({"v", line}); }

// The line is echoed before anything in it is checked. Even an empty or refused line therefore
// starts its report with "Dump info  : ".
std::string expected_report(const line_case& c) {
  return scan::report_of(lines_t{"Dump info  : " + c.line} + c.report);
}

// Lines that are refused. The items accepted before the faulty field are still reported, so each
// case shows how far the analysis came as well as the message.
class VersionLineMessage : public testing::TestWithParam<line_case> {};

TEST_P(VersionLineMessage, ReportsUpToTheMessage) {
  EXPECT_EQ(report_after_version(GetParam().line), expected_report(GetParam()));
}

// The length is that of the text the number conversion consumes, not of the whole field: "7.0915"
// gives 6, "x" gives 0, and "\v\v7.09" gives 6 because the two vertical tabs count. Lengths 4 and
// 5 pass. Length 3 passes for 2.0 and 2.1 with one suitable lower-case letter, so "2.0a" is
// accepted below while "2.0t", "2.0A", "2.0ab" and "2.2a" are refused here. The age is checked
// after the length: "1.9" gets the length message, "1.98" the one for old dumps.
INSTANTIATE_TEST_SUITE_P(
    Messages, VersionLineMessage,
    testing::Values(
        line_case{"", {"Error: parse_v: magic missing"}}, line_case{"   ", {"Error: parse_v: magic missing"}},
        line_case{"version 7.09", {"Error: parse_v: magic missing"}},
        line_case{"Version: 7.09", {"Error: parse_v: magic missing"}},
        line_case{"Version", {"Error: parse_v: version missing"}},
        line_case{"Version \t ", {"Error: parse_v: version missing"}},
        line_case{"Version x", {"Error: parse_v: length of fw version is non-standard: 0"}},
        line_case{"Version 1.9", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version 2.0", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version 2.0A", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version 2.0t", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version 2.2a", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version 1.9a", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version 2.0ab", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version 7.0915", {"Error: parse_v: length of fw version is non-standard: 6"}},
        line_case{"Version nan", {"Error: parse_v: length of fw version is non-standard: 3"}},
        line_case{"Version nan(1)", {"Error: parse_v: length of fw version is non-standard: 6"}},
        line_case{"Version \v\v7.09", {"Error: parse_v: length of fw version is non-standard: 6"}},
        line_case{"Version 1.98", {"Error: parse_v: dump too old: 1.98"}},
        line_case{"Version 1.984", {"Error: parse_v: dump too old: 1.984"}},
        line_case{"Version 1.98CA05 012345", {"Error: parse_v: dump too old: 1.98CA05"}},
        line_case{"Version 7.00CA05",
                  lines_t{"Device fw  : 7.00CA05"} + kCA05 + lines_t{"Error: parse_v: HW info missing"}},
        line_case{"Version 6.10",
                  {"Device fw  : 6.10", "Tube in fw : N/A", "Device type: N/A", "Flags      : N/A", "CPU/HW info: N/A",
                   "Error: parse_v: S/N missing"}},
        line_case{"Version 7.00CA05 HW",
                  lines_t{"Device fw  : 7.00CA05"} + kCA05 + lines_t{"CPU/HW info: HW", "Error: parse_v: S/N missing"}},
        line_case{"Version 7.09CA05",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 + lines_t{"Error: parse_v: S/N missing"}},
        line_case{"Version 7.09CA05 012345", lines_t{"Device fw  : 7.09CA05"} + kCA05 +
                                                 lines_t{"Device S/N : 012345", "Error: parse_v: size missing"}},
        line_case{"Version 7.09CA05 012345 6 d t",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 +
                      lines_t{"Device S/N : 012345", "Error: parse_v: amount of valid bytes seems wrong: 6"}},
        line_case{"Version 7.09CA05 012345 10000 d t",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 +
                      lines_t{"Device S/N : 012345", "Error: parse_v: amount of valid bytes seems wrong: 10000"}},
        line_case{"Version 7.09CA05 012345 zz d t",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 +
                      lines_t{"Device S/N : 012345", "Error: parse_v: amount of valid bytes seems wrong: zz"}},
        line_case{"Version 7.09CA05 012345 7", lines_t{"Device fw  : 7.09CA05"} + kCA05 +
                                                   lines_t{"Device S/N : 012345", "Error: parse_v: date missing"}},
        line_case{"Version 7.09CA05 012345 7 d",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 +
                      lines_t{"Device S/N : 012345", "Dump date  : d", "Error: parse_v: time missing"}},
        // One field more than the generation has is refused.
        line_case{"Version 7.09CA05 012345 7 d t x",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 + kSnDateTime +
                      lines_t{"Error: parse_v: output contains additional crap: \"x\""}},
        line_case{"Version 6.50CA05 012345 7 d t x",
                  lines_t{"Device fw  : 6.50CA05"} + kCA05 + lines_t{"CPU/HW info: N/A"} + kSnDateTime +
                      lines_t{"Error: parse_v: output contains additional crap: \"x\""}},
        line_case{"Version 7.00CA05 HW 012345 7 d t x y",
                  lines_t{"Device fw  : 7.00CA05"} + kCA05 + lines_t{"CPU/HW info: HW"} + kSnDateTime +
                      lines_t{"Error: parse_v: output contains additional crap: \"x\""}}),
    line_name);

// Lines that pass. Their reports run on into the next section, so they also show which section the
// scanner chooses for the version it was handed.
class VersionLineAccepted : public testing::TestWithParam<line_case> {};

TEST_P(VersionLineAccepted, ReportsEveryItem) {
  // The transcript ends after the version line, so kEnd closes each report. What stands just
  // before it tells the versions apart: nothing more when "h" is awaited, "StatC      : N/A" when
  // "c" is, and a built-in tube as well when "b" is.
  EXPECT_EQ(report_after_version(GetParam().line), expected_report(GetParam()));
}

// After the line the scanner asks for its next section: "h" above 7.0215,
// "c" above 6.0115, else it selects a built-in table and looks for "b".
INSTANTIATE_TEST_SUITE_P(
    Accepted, VersionLineAccepted,
    testing::Values(
        line_case{"Version 1.99",
                  lines_t{"Device fw  : 1.99"} + kOldNA + lines_t{"StatC      : N/A", "Tube in cal: LND 712", kEnd}},
        line_case{"Version 1.985",
                  lines_t{"Device fw  : 1.985"} + kOldNA + lines_t{"StatC      : N/A", "Tube in cal: LND 712", kEnd}},
        // Below 6.0195 everything after the version field is ignored.
        line_case{"Version 5.10CA05 x y z w v u t", lines_t{"Device fw  : 5.10CA05"} + kOldNA +
                                                        lines_t{"StatC      : N/A", "Tube in cal: LND 712", kEnd}},
        line_case{"Version 2.0a", lines_t{"Device fw  : 2.0a (2.01)"} + kOldNA +
                                      lines_t{"StatC      : N/A", "Tube in cal: LND 712", kEnd}},
        line_case{"Version 2.1c", lines_t{"Device fw  : 2.1c (2.03)"} + kOldNA +
                                      lines_t{"StatC      : N/A", "Tube in cal: LND 712", kEnd}},
        line_case{"Version 2.0s", lines_t{"Device fw  : 2.0s (2.19)"} + kOldNA +
                                      lines_t{"StatC      : N/A", "Tube in cal: LND 712", kEnd}},
        // Six fields from 7.0215 on, seven (hardware field) from 6.9, six from 6.0195.
        line_case{"Version 7.09CA05 012345 7 d t",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 + kSnDateTime + lines_t{kEnd}},
        line_case{"Version 7.00CA05 HW 012345 7 d t", lines_t{"Device fw  : 7.00CA05"} + kCA05 +
                                                          lines_t{"CPU/HW info: HW"} + kSnDateTime +
                                                          lines_t{"StatC      : N/A", kEnd}},
        line_case{"Version 6.90CA05 HW 012345 7 d t", lines_t{"Device fw  : 6.90CA05"} + kCA05 +
                                                          lines_t{"CPU/HW info: HW"} + kSnDateTime +
                                                          lines_t{"StatC      : N/A", kEnd}},
        line_case{"Version 6.89CA05 012345 7 d t", lines_t{"Device fw  : 6.89CA05"} + kCA05 +
                                                       lines_t{"CPU/HW info: N/A"} + kSnDateTime +
                                                       lines_t{"StatC      : N/A", kEnd}},
        line_case{"Version 6.020CA05 012345 7 d t", lines_t{"Device fw  : 6.020CA05"} + kCA05 +
                                                        lines_t{"CPU/HW info: N/A"} + kSnDateTime +
                                                        lines_t{"StatC      : N/A", kEnd}},
        line_case{"\tVersion  7.09CA05\t012345 7  d t ",
                  lines_t{"Device fw  : 7.09CA05"} + kCA05 + kSnDateTime + lines_t{kEnd}},
        // The firmware text is cut to 11 characters; the flags are not.
        line_case{"Version 7.09CA05ABCDEFG 012345 7 d t",
                  {"Device fw  : 7.09CA05ABC", "Tube in fw : ZP 1401", "Device type: Akku", "Flags      : 5ABCDEFG",
                   "Device S/N : 012345", "Dump date  : d", "Dump time  : t", kEnd}},
        // A NaN version has every item of the newest line but passes no
        // "above" gate: no "h", no "s", no "c".
        line_case{"Version +nanCA05 012345 7 d t", lines_t{"Device fw  : +nanCA05"} + kCA05 + kSnDateTime +
                                                       lines_t{"StatC      : N/A", "Tube in cal: LND 712", kEnd}}),
    line_name);

struct suffix_case {
  // Put directly behind the number, without a blank, because a blank would start the next field.
  std::string suffix;  // after "7.09"
  // A "Bad data" line belongs directly before the item that caused it.
  lines_t items;       // the report between the firmware text and the S/N
};
void PrintTo(const suffix_case& c, std::ostream* os) { *os << testing::PrintToString(c.suffix); }

// Uses 7.09 throughout: its generation has no hardware field, so the serial number follows the
// flags at once.
class VersionSuffix : public testing::TestWithParam<suffix_case> {};

TEST_P(VersionSuffix, ReportsTubeTypeAndFlags) {
  // The fields behind the suffix are all valid, so whatever differs between two cases comes from
  // the suffix.
  const std::string line = "Version 7.09" + GetParam().suffix + " 012345 7 d t";
  // The firmware text is expected with its whole suffix. That holds while the suffix has at most 7
  // characters, since the text is cut to 11 and "7.09" takes 4 of them.
  const line_case expected{
      line, lines_t{"Device fw  : 7.09" + GetParam().suffix} + GetParam().items + kSnDateTime + lines_t{kEnd}};
  EXPECT_EQ(report_after_version(line), expected_report(expected));
}

// The first letter gives the tube, the second the device type, both in either case, and the rest
// the flags. A part that is absent is "N/A"; a part that is there but not understood raises bad
// data and becomes "unknown". One leading zero of the flags is dropped: "05" gives 5, "005" gives
// 05 and "00" gives 0, while "50" stays as it is. A lone "0", as in "LA0", is bad data.
INSTANTIATE_TEST_SUITE_P(
    Suffixes, VersionSuffix,
    testing::Values(
        suffix_case{"", {"Tube in fw : N/A", "Device type: N/A", "Flags      : N/A"}},
        suffix_case{"C", {"Tube in fw : ZP 1401", "Device type: N/A", "Flags      : N/A"}},
        suffix_case{"lb", {"Tube in fw : LND 712", "Device type: Batt", "Flags      : N/A"}},
        suffix_case{"NB12", {"Tube in fw : N205", "Device type: Batt", "Flags      : 12"}},
        suffix_case{"cA00", {"Tube in fw : ZP 1401", "Device type: Akku", "Flags      : 0"}},
        suffix_case{"Ca005", {"Tube in fw : ZP 1401", "Device type: Akku", "Flags      : 05"}},
        suffix_case{"nA50", {"Tube in fw : N205", "Device type: Akku", "Flags      : 50"}},
        suffix_case{"LA0", {"Tube in fw : LND 712", "Device type: Akku", "Bad data  : ", "Flags      : unknown"}},
        suffix_case{"XA05", {"Bad data  : ", "Tube in fw : unknown", "Device type: Akku", "Flags      : 5"}},
        suffix_case{"CX05", {"Tube in fw : ZP 1401", "Bad data  : ", "Device type: unknown", "Flags      : 5"}},
        suffix_case{"-", {"Bad data  : ", "Tube in fw : unknown", "Device type: N/A", "Flags      : N/A"}}),
    [](const testing::TestParamInfo<suffix_case>& info) { return test_name(info.param.suffix); });

struct serial_case {
  // May begin with a vertical tab or a form feed: fields are split at blanks and tabs, so these
  // characters stay in the field and reach the number conversion.
  std::string sn;
  bool bad;  // raised as bad data before the serial-number line
};
void PrintTo(const serial_case& c, std::ostream* os) { *os << testing::PrintToString(c.sn); }

// An odd serial number is not a reason to refuse the line. Bad data is raised and the analysis
// goes on, so the date and the time are expected in either case.
class VersionSerial : public testing::TestWithParam<serial_case> {};

TEST_P(VersionSerial, ReportsTheTextAndRaisesBadDataOutOfRange) {
  const std::string line = "Version 7.09CA05 " + GetParam().sn + " 7 d t";
  lines_t items = lines_t{"Device fw  : 7.09CA05"} + kCA05;
  // Raised between the device lines and the serial number. The position is part of the
  // expectation, because the reports are compared as a whole.
  if (GetParam().bad) items.push_back("Bad data  : ");
  const line_case expected{line,
                           items + lines_t{"Device S/N : " + GetParam().sn, "Dump date  : d", "Dump time  : t", kEnd}};
  // The expected line repeats the text of the field, not the number read from it: "006240" keeps
  // its zeros and "6240abc" its letters.
  EXPECT_EQ(report_after_version(line), expected_report(expected));
}

// The serial number is read as a 32-bit strtoul reads it: leading white
// space is skipped, a minus sign negates in 32 bits, a value beyond 32 bits
// saturates to 0xFFFFFFFF, reading stops at the first non-digit. Only 6240 to
// 150000 passes; the text is reported as it stands either way.
INSTANTIATE_TEST_SUITE_P(Serials, VersionSerial,
                         testing::Values(serial_case{"6239", true}, serial_case{"6240", false},
                                         serial_case{"150000", false}, serial_case{"150001", true},
                                         serial_case{"006240", false}, serial_case{"\v7000", false},
                                         serial_case{"\f150000", false}, serial_case{"0", true},
                                         serial_case{"-1", true}, serial_case{"-6240", true},
                                         // -(2^32 - 6240) is 6240 in 32 bits
                                         serial_case{"-4294961056", false},
                                         // 2^32 + 6240 saturates instead of wrapping to 6240
                                         serial_case{"4294973536", true}, serial_case{"99999999999999999999999", true},
                                         // decimal only: reads 0
                                         serial_case{"0x1A00", true}, serial_case{"abc", true},
                                         serial_case{"x7000", true}, serial_case{"6240abc", false},
                                         serial_case{"7000x", false}),
                         [](const testing::TestParamInfo<serial_case>& info) { return test_name(info.param.sn); });

// The values handed back to the scanner.
struct value_case {
  std::string line;
  // Ordinary versions are expected as a widened float, such as double{7.09F}, which differs from
  // the double 7.09. The lettered ones are not: "2.0a" is expected as the double 2.01.
  double fw;            // expected r_ver; kUntouched: not written
  // Wider than the 16-bit value it is compared with, so a result is compared without a sign or
  // range problem.
  std::uint32_t size;   // expected r_val; kKept: not written
  // The message as the analysis returns it, without the "Error: " that a report puts in front.
  std::string message;  // empty: accepted
};

void PrintTo(const value_case& c, std::ostream* os) { *os << testing::PrintToString(c.line); }

// No version text in the cases reads as -1, so finding it afterwards proves that nothing was
// written.
constexpr double kUntouched = -1.0;
// Fits into 16 bits, so the cast in the test keeps its value, and no case announces this count as
// its own.
constexpr std::uint32_t kKept = 0xBEEF;
// Marks the cases that expect a NaN. The test has to treat it apart, because NaN does not compare
// equal even to itself.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Calls the analysis of the version line directly. The two values it hands back do not appear in a
// report as such; there they could be seen only through the sections the scanner picks.
class VersionValues : public testing::TestWithParam<value_case> {};

TEST_P(VersionValues, HandsBackVersionAndValidBytes) {
  const value_case& c = GetParam();
  // The analysis takes a writable, zero-terminated buffer, so each case works on its own copy and
  // the shared parameter stays unchanged.
  std::vector<char> line(c.line.begin(), c.line.end());
  // The range copied above ends at the last character of the string and does not include its
  // terminator.
  line.push_back('\0');
  double fw = kUntouched;
  // Both results start from their markers, so a value that was left alone can be told from one
  // that was written, even when the line is refused.
  std::uint16_t size = static_cast<std::uint16_t>(kKept);
  // The list of recorded calls is shared by the tests of the program, so it is emptied before
  // these writers add to it.
  scan::calls().clear();
  const klreport::of_s writers = scan::recording_writers();
  const char* m = klreport::analyse_v(klreport_test::test_state(), &writers, line.data(), &fw, &size);
  // A null pointer means the line was accepted. It is turned into an empty string first, because a
  // std::string must not be built from null; one comparison then covers both outcomes.
  EXPECT_EQ(m == nullptr ? std::string() : std::string(m), c.message);
  if (std::isnan(c.fw)) {
    EXPECT_TRUE(std::isnan(fw)) << fw;
  } else {
    // Exact equality is intended. A tolerance would hide whether the value went through float, and
    // that decides on which side of a gate it falls.
    EXPECT_EQ(fw, c.fw);
  }
  // Checked for refused lines too: "7 d" fails for its missing time but has already handed back 7,
  // while a size of 6 leaves the marker in place.
  EXPECT_EQ(size, c.size);
}

// The size is hexadecimal and its low 16 bits count: 10007 gives 7 and passes, 10000 gives 0 and
// is refused. "6.019" hands back no size because its generation ignores the fields after the
// version. Any spelling the number conversion accepts will do if its length fits: "0x7p0" is 7
// times 2 to the power 0, five characters long, and belongs to the generation with a hardware
// field; "1e1" is written as 10 and then refused for its length of 3.
INSTANTIATE_TEST_SUITE_P(
    Values, VersionValues,
    testing::Values(
        value_case{"Version 1.99", double{1.99F}, kKept, ""}, value_case{"Version 2.0a", 2.01, kKept, ""},
        value_case{"Version 2.1c", 2.03, kKept, ""}, value_case{"Version 2.1s", 2.19, kKept, ""},
        value_case{"Version 5.99", double{5.99F}, kKept, ""},
        // Written before the length and age checks.
        value_case{"Version 2.0t", 2.0, kKept, "parse_v: length of fw version is non-standard: 3"},
        value_case{"Version 1.98", double{1.98F}, kKept, "parse_v: dump too old: 1.98"},
        value_case{"Versio 1.99", kUntouched, kKept, "parse_v: magic missing"},
        value_case{"Version 7.09CA05 012345 7 d t", double{7.09F}, 7, ""},
        value_case{"Version 7.09CA05 012345 1FFF d t", double{7.09F}, 0x1FFF, ""},
        value_case{"Version 7.09CA05 012345 10007 d t", double{7.09F}, 7, ""},
        // Read in 64 bits wherever long has 32: the low 16 bits of 0x123456789.
        value_case{"Version 7.09CA05 012345 123456789 d t", double{7.09F}, 0x6789, ""},
        value_case{"Version 7.09CA05 012345 ffff d t", double{7.09F}, 0xFFFF, ""},
        value_case{"Version 7.09CA05 012345 0x10 d t", double{7.09F}, 0x10, ""},
        value_case{"Version 7.09CA05 012345 6 d t", double{7.09F}, kKept,
                   "parse_v: amount of valid bytes seems wrong: 6"},
        value_case{"Version 7.09CA05 012345 10000 d t", double{7.09F}, kKept,
                   "parse_v: amount of valid bytes seems wrong: 10000"},
        // The count is written as soon as the size field is read.
        value_case{"Version 7.09CA05 012345 7 d", double{7.09F}, 7, "parse_v: time missing"},
        value_case{"Version 6.10 012345 1FFF d t", double{6.10F}, 0x1FFF, ""},
        value_case{"Version 6.019 012345 1FFF d t", double{6.019F}, kKept, ""},
        // The number is whatever strtod reads; a leading vertical tab counts.
        value_case{"Version \v7.09CA05 012345 7 d t", double{7.09F}, 7, ""},
        value_case{"Version \v7.0 HW 012345 7 d t", 7.0, 7, ""},
        value_case{"Version 0x7p0 HW 012345 7 d t", 7.0, 7, ""},
        value_case{"Version 1e1 012345 7 d t", 10.0, kKept, "parse_v: length of fw version is non-standard: 3"},
        value_case{"Version +infCA05 012345 7 d t", std::numeric_limits<double>::infinity(), 7, ""},
        value_case{"Version +nanCA05 012345 7 d t", kNaN, 7, ""}, value_case{"Version -nan 012345 7 d t", kNaN, 7, ""},
        value_case{"Version nan() 012345 7 d t", kNaN, 7, ""}, value_case{"Version \vnan 012345 7 d t", kNaN, 7, ""}),
    [](const testing::TestParamInfo<value_case>& info) { return test_name(info.param.line); });

// The gates compare the float value widened, not the decimal text.
TEST(VersionValue, IsTheFloatOfTheTextWidened) {
  // Takes the text by value, because the analysis needs a buffer it may write to.
  const auto version_of = [](std::string text) {
    text = "Version " + text;
    double fw = kUntouched;
    const klreport::of_s writers = scan::recording_writers();
    // The result is ignored on purpose. A line with nothing but "6.90" is refused for its missing
    // hardware field, but the version has been written by then. No size is wanted, so null is
    // passed for it.
    klreport::analyse_v(klreport_test::test_state(), &writers, &text[0], &fw, nullptr);
    return fw;
  };
  // Rounding to float can go either way: 5.99 becomes slightly smaller than the double 5.99,
  // whereas 6.90 does not fall below 6.9. A gate written with a double constant therefore has to
  // be checked for each version that lies exactly on it.
  EXPECT_LT(version_of("5.99"), 5.99);
  EXPECT_GE(version_of("6.90"), 6.9);
  EXPECT_LE(version_of("7.08"), 7.08);
  EXPECT_GT(version_of("7.081"), 7.08);
  // The oldest readable version lies on its own limit. If its float fell below 1.985, the dump
  // would be refused as too old.
  EXPECT_GE(version_of("1.985"), 1.985);
}

// Order of the writer calls and the kinds of bad data, for a line of the
// generation with the hardware field.
TEST(VersionLine, CallsTheWritersInOrderWithTheBadDataKinds) {
  // Four items are wrong at once: "X" is no known tube, "Y" no known device type, a lone "0" no
  // valid flags, and 6239 is one below the smallest serial number. None of them stops the
  // analysis.
  char line[] = "Version 7.00XY0 HW 6239 7 d t";
  const klreport::of_s writers = scan::recording_writers();
  scan::calls().clear();
  // Both result pointers are null here, although the line is accepted and has a valid size field:
  // a caller that wants neither value may leave them out.
  EXPECT_EQ(klreport::analyse_v(klreport_test::test_state(), &writers, line, nullptr, nullptr), nullptr);
  // The first number of each "bad" call is the kind: 4 for the tube, 5 for the device type, 6 for
  // the flags and 1 for the serial number. Each call comes directly before the writer call of its
  // item, which is the order a report relies on.
  const std::vector<std::string> expected{"info Version 7.00XY0 HW 6239 7 d t",
                                          "fw 7.00XY0",
                                          "bad 4 0",
                                          "tube unknown",
                                          "bad 5 0",
                                          "type unknown",
                                          "bad 6 0",
                                          "ff unknown",
                                          "hw HW",
                                          "bad 1 0",
                                          "sn 6239",
                                          "date d",
                                          "time t"};
  EXPECT_EQ(scan::calls(), expected);
}

// A CSV report carries no device lines: the header, then the error line.
TEST(VersionLine, CsvReportHasOnlyHeaderAndErrorLine) {
  UnmanagedWrap::MyKLNativeWrapper reader;
  // Goes through the reader class with the transcript as one text with CRLF line ends; false
  // selects the CSV form. The column header is there even though the dump is refused at its
  // version line, and the "Dump info" line that a text report would show is not.
  EXPECT_EQ(reader.ParseReport("v\r\nVersion 1.98\r\n", false),
            "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\nError: parse_v: dump too old: 1.98\r\n");
}

}  // namespace
}  // namespace klreport_test
