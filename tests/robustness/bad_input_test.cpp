// Hostile transcripts through the facade: broken line ends, NUL and 8-bit
// bytes, lines and transcripts at and beyond the line-table limits, the
// largest log dump, broken dump lines, version lines that lose their fields
// one after the other, non-hex characters in hex fields, and a log whose
// report outgrows the report buffer. Each case states its result code and
// the last line of its report (the unfinished tail when there is no CR LF).
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/default_report.h"
#include "support/report_difference.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::join;
using klreport_test::pulse_record;
using klreport_test::transcript_s;
using UnmanagedWrap::MyKLNativeWrapper;
using bytes = std::vector<std::uint8_t>;

using klreport_test::difference;
using klreport_test::kReportLimit;

const std::string kEndOfDump = "Error: end of dump reached\r\n";
const std::string kRowOverflow = "ERROR: Input buffer Row overflow\r\n";
const std::string kColOverflow = "ERROR: Input buffer Col overflow\r\n";
const std::string kHeader = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";

// Firmware 7.09, default calibration (dose rate R / 8192 with R the rate in
// 1/512 pulses per second): 600 s, then three rows of 100 pulses, no
// timestamp. R = (512 * 100 + 300) / 600 = 85, Q = 65536 * 85 / 8192 = 680,
// dose rate 680 / 65536 = 0.0103759...
transcript_s three_rows() {
  transcript_s t;
  t.log = {0xF5, 8, 0x00, 0x64, 0x00, 0x64, 0x00, 0x64};
  return t;
}
const std::string kLastRow = "01.01.1970  00:30:00      100 pulses in     600s, dH/dt =    0.010376 uSv/h\r\n";
const std::string kLastCsvRow = "01.01.1970;00:30:00;100;600;0.010376;\r\n";

std::vector<std::string> base_lines() { return three_rows().lines(); }
std::string base_text() { return three_rows().text(); }

// The lines of `t` with the answer to "v" (line 1) replaced.
std::string with_version_line(transcript_s t, const std::string& line) {
  std::vector<std::string> lines = t.lines();
  lines[1] = line;
  return join(lines);
}
std::string version_690(const std::string& line) {
  transcript_s t = three_rows();
  t.fw = "6.90";
  return with_version_line(t, line);
}

// The base transcript after enough blank prompt lines to make `lines` lines.
std::string padded_to(std::size_t lines) {
  const std::vector<std::string> base = base_lines();
  std::vector<std::string> all(lines - base.size(), "");
  all.insert(all.end(), base.begin(), base.end());
  return join(all);
}

// The base transcript with an extra line before "v".
std::string with_prompt(const std::string& prompt) { return prompt + "\r\n" + base_text(); }

std::string high_bytes(unsigned from, unsigned count) {
  std::string s;
  for (unsigned b = from; b < from + count; ++b) s += static_cast<char>(b);
  return s;
}

// The largest dumpline6 log, 65535 bytes in 2048 lines: 600 s, a timestamp
// (00:00:00 on 1 January 2020), 32762 rows of 100 pulses and an overflow
// event as the very last byte.
transcript_s largest_dump() {
  transcript_s t;
  t.log = {0xF5, 8, 0xF5, 0xED, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20};
  for (int i = 0; i < 32762; ++i) {
    const bytes r = pulse_record(0, 100);
    t.log.insert(t.log.end(), r.begin(), r.end());
  }
  t.log.push_back(0xF9);
  return t;
}
// Its last dump line: rows 00 64 fifteen times, F9, the padding FF, and the
// checksum 15 * 0x64 + 0xF9 + 0xFF = 0x7D4, D4 modulo 256.
const std::string kLargestLastLine = "006400640064006400640064006400640064006400640064006400640064F9FFD4";

std::string largest_with_last_line(const std::string& last) {
  std::vector<std::string> lines = largest_dump().lines();
  lines.back() = last;
  return join(lines);
}

// 65535 event bytes 0xFF, each an overflow, a dose alarm and a dose-rate
// alarm: 76 characters of text report or 67 of CSV report per byte.
transcript_s all_events() {
  transcript_s t;
  t.log = bytes(65535, 0xFF);
  return t;
}
const std::string kEventsText =
    "\t\t      dH/dt overflowed\r\n\t\t      H alarm fired\r\n\t\t      dH/dt alarm fired\r\n";
const std::string kEventsCsv = ";;;;;dH/dt overflowed\r\n;;;;;H alarm fired\r\n;;;;;dH/dt alarm fired\r\n";
// The device lines of its text report after the 57 characters of the
// analyser's identification and CR LF.
const std::string kEventsDeviceLines = klreport_test::default_device_text(65535);

std::string repeated(const std::string& s, std::size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}

// The last line of a report with its CR LF, or the tail after the last CR LF.
std::string final_line(const std::string& report) {
  if (report.size() >= 2 && report.compare(report.size() - 2, 2, "\r\n") == 0) {
    const std::size_t before = report.rfind("\r\n", report.size() - 3);
    return before == std::string::npos || report.size() < 3 ? report : report.substr(before + 2);
  }
  const std::size_t before = report.rfind("\r\n");
  return before == std::string::npos ? report : report.substr(before + 2);
}

enum class report_E { csv, text };

struct bad_input_s {
  const char* name;
  std::string (*transcript)();
  report_E report;
  std::int32_t code;
  std::string last;
  std::int32_t rows;   // data rows with a dose rate; -1: not checked
  std::size_t length;  // length of the report; 0: not checked
};

const bad_input_s kCases[] = {
    // Line ends and bytes.
    {"empty input", [] { return std::string(); }, report_E::text, 1, kEndOfDump, 0, 0},
    {"empty input, CSV", [] { return std::string(); }, report_E::csv, 1, kEndOfDump, 0,
     kHeader.size() + kEndOfDump.size()},
    {"only CRs", [] { return std::string(500, '\r'); }, report_E::text, 1, kEndOfDump, 0, 0},
    // CRs are dropped, so CR-only line ends leave one line without LF: too
    // long for a row, or, when short, ignored.
    {"CR-only line ends", [] { return join(base_lines(), "\r"); }, report_E::text, 3, kColOverflow, 0, 0},
    {"CR-only line ends, short", [] { return std::string("v\rVersion 1.99\rb\r"); }, report_E::text, 1, kEndOfDump, 0,
     0},
    {"LF-only line ends", [] { return join(base_lines(), "\n"); }, report_E::text, 0, kLastRow, 3, 0},
    {"CRs inside lines", [] { return join(base_lines(), "\r\r\n\r"); }, report_E::text, 0, kLastRow, 3, 0},
    {"last line without LF",
     [] {
       const std::string t = base_text();
       return t.substr(0, t.size() - 1);
     },
     report_E::text, 1, kEndOfDump, 0, 0},
    {"NUL inside the dump line",
     [] {
       std::string t = base_text();
       t[t.size() - 30] = '\0';
       return t;
     },
     report_E::text, 1, kEndOfDump, 0, 0},
    {"NUL after the transcript hides an overlong line",
     [] { return base_text() + std::string(1, '\0') + std::string(500, 'x') + "\r\n"; }, report_E::text, 0, kLastRow, 3,
     0},
    {"NUL inside the version line", [] { return with_version_line(three_rows(), std::string("Vers\0ion", 8)); },
     report_E::text, 1, kEndOfDump, 0, 0},
    {"bytes 0x80-0xF9 in a passed-over line", [] { return with_prompt(high_bytes(0x80, 122)); }, report_E::text, 0,
     kLastRow, 3, 0},
    {"bytes 0x80-0xFF as a command line",
     [] { return with_prompt(high_bytes(0x80, 1) + "\r\n" + high_bytes(0xF6, 1)); }, report_E::text, 0, kLastRow, 3, 0},
    {"bytes above 0x7F as the dump line read as zeros",
     [] {
       std::vector<std::string> l = base_lines();
       l.back() = high_bytes(0x86, 66);
       l.back()[64] = l.back()[65] = '\xFF';
       return join(l);
     },
     report_E::text, 1, "Error: parse_prot: protocol interval undefined\r\n", 0, 0},
    // Line and line-count limits.
    {"122-character line", [] { return with_prompt(std::string(122, 'x')); }, report_E::text, 0, kLastRow, 3, 0},
    {"122 characters and CRs", [] { return with_prompt(std::string(61, 'x') + "\r\r" + std::string(61, 'x')); },
     report_E::text, 0, kLastRow, 3, 0},
    {"123-character line", [] { return with_prompt(std::string(123, 'x')); }, report_E::text, 3, kColOverflow, 0,
     kColOverflow.size()},
    {"123-character line, CSV", [] { return with_prompt(std::string(123, 'x')); }, report_E::csv, 3, kColOverflow, 0,
     kColOverflow.size()},
    {"123 characters after the last LF", [] { return base_text() + std::string(123, 'x'); }, report_E::text, 0,
     kLastRow, 3, 0},
    {"124 characters after the last LF", [] { return base_text() + std::string(124, 'x'); }, report_E::text, 3,
     kColOverflow, 0, 0},
    {"122-character version line",
     [] { return with_version_line(three_rows(), "Version 7.09CA05 012345 8 " + std::string(87, 'd') + " 12:00:00"); },
     report_E::text, 0, kLastRow, 3, 0},
    {"2485 lines", [] { return padded_to(2485); }, report_E::text, 0, kLastRow, 3, 0},
    {"2485 lines, CSV", [] { return padded_to(2485); }, report_E::csv, 0, kLastCsvRow, 3, 0},
    {"2486 lines", [] { return padded_to(2486); }, report_E::text, 2, kRowOverflow, 0, kRowOverflow.size()},
    {"2485 lines and a lone CR", [] { return padded_to(2485) + "\r"; }, report_E::text, 2, kRowOverflow, 0, 0},
    {"2485 lines and a lone CR, CSV", [] { return padded_to(2485) + "\r"; }, report_E::csv, 2, kRowOverflow, 0, 0},
    // The largest log dump.
    {"dumpline6 of 65535 bytes", [] { return largest_dump().text(); }, report_E::text, 0,
     "\t\t      dH/dt overflowed\r\n", 32762, 0},
    {"dumpline6 of 65535 bytes, CSV", [] { return largest_dump().text(); }, report_E::csv, 0,
     ";;;;;dH/dt overflowed\r\n", 32762, 0},
    {"dumpline6 of 65535 bytes, last line truncated",
     [] { return largest_with_last_line(kLargestLastLine.substr(0, 65)); }, report_E::text, 1,
     "Error: parse_prot: dumpline6: improper len: " + kLargestLastLine.substr(0, 65) + "\r\n", 0, 0},
    {"dumpline6 of 65535 bytes, last line missing",
     [] {
       std::vector<std::string> l = largest_dump().lines();
       l.pop_back();
       return join(l);
     },
     report_E::text, 1, kEndOfDump, 0, 0},
    {"dumpline6 of 65535 bytes, checksum error in the last line",
     [] { return largest_with_last_line(kLargestLastLine.substr(0, 64) + "D5"); }, report_E::text, 1,
     "Error: parse_prot: checksum error: d4 vs. d5\r\n", 0, 0},
    // An error line longer than 127 characters is cut without CR LF.
    {"overlong error line",
     [] {
       std::vector<std::string> l = base_lines();
       l.back() = std::string(100, '0');
       return join(l);
     },
     report_E::text, 1, "Error: parse_prot: dumpline6: improper len: " + std::string(83, '0'), 0, 0},
    // The version line losing its fields one after the other (6.9 to 7.021
    // has a hardware field).
    {"version line empty", [] { return version_690(""); }, report_E::text, 1, "Error: parse_v: magic missing\r\n", 0,
     0},
    {"version line of blanks", [] { return version_690(" \t "); }, report_E::text, 1,
     "Error: parse_v: magic missing\r\n", 0, 0},
    {"version magic in lower case", [] { return version_690("version 6.90CA05 HW-Rev3 012345 8 24.12.2026 12:00:00"); },
     report_E::text, 1, "Error: parse_v: magic missing\r\n", 0, 0},
    {"version field missing", [] { return version_690("Version"); }, report_E::text, 1,
     "Error: parse_v: version missing\r\n", 0, 0},
    {"hardware field missing", [] { return version_690("Version 6.90CA05"); }, report_E::text, 1,
     "Error: parse_v: HW info missing\r\n", 0, 0},
    {"serial number missing", [] { return version_690("Version 6.90CA05 HW-Rev3"); }, report_E::text, 1,
     "Error: parse_v: S/N missing\r\n", 0, 0},
    {"size missing", [] { return version_690("Version 6.90CA05 HW-Rev3 012345"); }, report_E::text, 1,
     "Error: parse_v: size missing\r\n", 0, 0},
    {"date missing", [] { return version_690("Version 6.90CA05 HW-Rev3 012345 8"); }, report_E::text, 1,
     "Error: parse_v: date missing\r\n", 0, 0},
    {"time missing", [] { return version_690("Version 6.90CA05 HW-Rev3 012345 8 24.12.2026"); }, report_E::text, 1,
     "Error: parse_v: time missing\r\n", 0, 0},
    {"field after the time", [] { return version_690("Version 6.90CA05 HW-Rev3 012345 8 24.12.2026 12:00:00 x"); },
     report_E::text, 1, "Error: parse_v: output contains additional crap: \"x\"\r\n", 0, 0},
    {"hardware field dropped shifts the fields",
     [] { return version_690("Version 6.90CA05 012345 8 24.12.2026 12:00:00"); }, report_E::text, 1,
     "Error: parse_v: time missing\r\n", 0, 0},
    {"version number too short", [] { return version_690("Version 6.9CA05 HW-Rev3 012345 8 24.12.2026 12:00:00"); },
     report_E::text, 1, "Error: parse_v: length of fw version is non-standard: 3\r\n", 0, 0},
    {"version that is not a number", [] { return with_version_line(three_rows(), "Version x.09CA05 012345 8 d t"); },
     report_E::text, 1, "Error: parse_v: length of fw version is non-standard: 0\r\n", 0, 0},
    {"version number NaN", [] { return with_version_line(three_rows(), "Version nan()CA05 012345 8 d t"); },
     report_E::text, 0, "01.01.1970  00:30:00      100 pulses in     600s, dH/dt = NaN\r\n", 0, 0},
    // Hex fields with characters that are not hexadecimal digits.
    {"size field not hex", [] { return version_690("Version 6.90CA05 HW-Rev3 012345 zz 24.12.2026 12:00:00"); },
     report_E::text, 1, "Error: parse_v: amount of valid bytes seems wrong: zz\r\n", 0, 0},
    {"calibration count not hex",
     [] {
       transcript_s t = three_rows();
       t.calibration = {"KORVA-LINTE SoftCal gueltig", "B8 00 0G 00 00", "FFFFFFFF000000200100", "00 00 01 00 00"};
       return t.text();
     },
     report_E::text, 1, "Error: parse_cdh1: V0 corrupt\r\n", 0, 0},
    // F5 08 00 64 00 64 00 64 and 24 bytes FF sum to 0x11; with the pair F5
    // read as G5 (0) they sum to 0x1C.
    {"dump pair not hex",
     [] {
       std::vector<std::string> l = base_lines();
       l.back()[0] = 'G';
       return join(l);
     },
     report_E::text, 1, "Error: parse_prot: checksum error: 1c vs. 11\r\n", 0, 0},
    // A report that outgrows the report buffer is cut after 4194175
    // characters and delivered without an error. CSV: the header (49
    // characters) and 62598 times the 67 characters of one byte's events
    // leave 60 characters of the next.
    {"report reaches the buffer limit, CSV", [] { return all_events().text(); }, report_E::csv, 0, ";;;;;dH/dt alarm ",
     0, kReportLimit},
    // Text: 59 + 296 characters before the events leave 4193820, 55181
    // times 76 and 64: the first two lines and 15 characters of the third.
    {"report reaches the buffer limit, text", [] { return all_events().text(); }, report_E::text, 0,
     "\t\t      dH/dt a", 0, kReportLimit},
};

void PrintTo(const bad_input_s& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<bad_input_s> {};

TEST_P(BadInput, GivesItsCodeAndLastLine) {
  const bad_input_s& c = GetParam();
  const std::string transcript = c.transcript();
  MyKLNativeWrapper w;
  EXPECT_EQ(w.PreCheckReport(transcript), c.code);
  if (c.rows >= 0) {
    EXPECT_EQ(w.GetRowCount(), c.rows);
  }
  const std::string report =
      c.report == report_E::csv ? w.ParseReport(transcript, false) : MyKLNativeWrapper::MyStrBuffer;
  EXPECT_EQ(final_line(report), c.last);
  if (c.length != 0) {
    EXPECT_EQ(report.size(), c.length);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<bad_input_s>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             const char ch = *p;
                             const bool alnum =
                                 (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
                             name += alnum ? ch : '_';
                           }
                           return name;
                         });

// The cut reports in full: whatever the buffer holds is this run's text, up
// to the last character that fits.
TEST(BadInputLimit, CutReportsHoldTheirFirst4194175Characters) {
  const std::string transcript = all_events().text();
  MyKLNativeWrapper w;
  const std::string csv = w.ParseReport(transcript, false);
  EXPECT_EQ(difference(csv, (kHeader + repeated(kEventsCsv, 65535)).substr(0, kReportLimit)), "");

  const std::string text = w.ParseReport(transcript, true);
  ASSERT_EQ(text.size(), kReportLimit);
  EXPECT_EQ(text.substr(57, 2), "\r\n");  // the identification line
  EXPECT_EQ(
      difference(text.substr(59), (kEventsDeviceLines + repeated(kEventsText, 65535)).substr(0, kReportLimit - 59)),
      "");
}

}  // namespace
