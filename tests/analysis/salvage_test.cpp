// Salvage of a readout whose log dump is garbled in one line: the report of
// the garbled transcript against the report of the same transcript intact.
// Each log is a list of records whose report lines are known, so the lines a
// salvaged report must hold follow from where the garbled line begins: every
// line of the records that end before it, none of the record that runs into
// it, nothing after.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/c_report.h"
#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace klreport_test {
namespace {

// A record of the log and the number of report lines it gives.
struct record_s {
  bytes_t bytes;
  std::size_t lines;
};

std::vector<record_s> pulses(std::size_t count, std::uint32_t first_mantissa) {
  std::vector<record_s> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({pulse_record(0, first_mantissa + i), 1});
  return out;
}

std::vector<record_s> operator+(std::vector<record_s> a, const std::vector<record_s>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Older record set (5.10, addressed dump of 16-byte lines): a 1-byte interval
// change, a 6-byte timestamp, 1-byte overflows and a 3-byte out-of-band
// interval shift the 2-byte pulse records against the lines, so some line
// boundaries fall inside a record and others between two. 83 bytes: the
// protocol pointer 0x153 lies inside the last line.
std::vector<record_s> older_log() {
  const record_s overflow{{0xFC}, 1};
  return std::vector<record_s>{{{0xF4}, 1}, {{0xFE, bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)}, 1}} + pulses(9, 100) +
         std::vector<record_s>{overflow} + pulses(10, 200) + std::vector<record_s>{{{0xFF, 0x05, 0x00}, 1}} +
         pulses(12, 300) + std::vector<record_s>{overflow, overflow} + pulses(4, 400);
}

// Newer record set (7.09, dumps of 32-byte lines with checksum): interval
// change, 8-byte timestamps, 1-byte event flags and a silent diagnostic
// block. 139 bytes: the last line holds 11 valid bytes.
std::vector<record_s> newer_log() {
  const record_s timestamp{{0xF5, 0xED, bcd(5), bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)}, 1};
  return std::vector<record_s>{{{0xF5, 0x0B}, 1}, timestamp, {{0xF9}, 1}} + pulses(12, 100) +
         std::vector<record_s>{{{0xF8, 0x03, 0x00, 0x00}, 0}, {{0xF9}, 1}} + pulses(10, 200) +
         std::vector<record_s>{timestamp} + pulses(15, 300) + std::vector<record_s>{{{0xFF}, 3}} + pulses(20, 400);
}

bytes_t bytes_of(const std::vector<record_s>& log) {
  bytes_t out;
  for (const record_s& r : log) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

// Report lines of the records that end within the first `valid` bytes, and
// whether a record begins there and runs past them.
struct prefix_s {
  std::size_t lines = 0;
  bool straddles = false;
};
prefix_s prefix_of(const std::vector<record_s>& log, std::size_t valid) {
  prefix_s p;
  std::size_t at = 0;
  for (const record_s& r : log) {
    if (at + r.bytes.size() > valid) {
      p.straddles = at < valid;
      break;
    }
    p.lines += r.lines;
    at += r.bytes.size();
  }
  return p;
}

// How a dump line is garbled.
enum class garble_E { checksum, length, address, non_hex, pointer, cut_off };

struct case_s {
  const char* name;
  const char* fw;
  garble_E garble;
  std::size_t dump_line;  // 0-based among the dump lines; dumpline5: the blank line is not one
  const char* message;    // the beginning of the error the garbled line gives
  std::size_t valid;      // log bytes of the lines before it
  bool straddles;         // a record runs from those lines into the garbled one
};
void PrintTo(const case_s& c, std::ostream* os) { *os << c.name; }

// The transcript's lines with dump line `k` garbled; for cut_off the
// transcript ends before it.
std::vector<std::string> garbled(const transcript_s& t, const case_s& c) {
  std::vector<std::string> lines = t.lines();
  const bool addressed = fw_number(t.fw) < 6.0055;
  std::size_t first_dump = 0;
  while (lines[first_dump] != "KORVA-LINTE Protokoll") ++first_dump;
  first_dump += addressed ? 2 : 1;
  const std::size_t row = first_dump + c.dump_line;
  std::string& line = lines.at(row);
  switch (c.garble) {
    case garble_E::checksum: line[65] = line[65] == '0' ? '1' : '0'; break;
    case garble_E::length: line.pop_back(); break;
    case garble_E::address:
      line[2] = line[2] == 'F' ? '0' : static_cast<char>(line[2] == '9' ? 'A' : line[2] + 1);
      break;
    case garble_E::non_hex: line[addressed ? 1 : 4] = 'G'; break;  // an address digit; a data digit
    case garble_E::pointer: line.replace(5, 5, "00 08"); break;    // 0x800
    case garble_E::cut_off: lines.resize(row); break;
  }
  return lines;
}

// The lines after "Valid bytes: ..." and the lines before it.
std::vector<std::string> log_part(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Valid bytes: ", 0) == 0)
      return {lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end()};
  }
  return {};
}

std::size_t data_rows(const std::vector<std::string>& lines) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.find(" pulses in ") != std::string::npos ? 1 : 0;
  return n;
}

class Salvage : public ::testing::TestWithParam<case_s> {};

TEST_P(Salvage, DecodesTheLinesBeforeTheGarbledOneAndEndsWithItsError) {
  const case_s& c = GetParam();
  const bool addressed = fw_number(c.fw) < 6.0055;
  const std::vector<record_s> records = addressed ? older_log() : newer_log();
  transcript_s t;
  t.fw = c.fw;
  t.log = bytes_of(records);
  const std::vector<std::string> bad_lines = garbled(t, c);
  const std::string bad = join(bad_lines);

  const c_report_s intact = c_report(t.text(), KLREPORT_TEXT, KLREPORT_SALVAGE);
  ASSERT_EQ(intact.code, KLREPORT_OK) << intact.text;
  EXPECT_EQ(intact.result.salvaged, 0);
  const c_report_s plain = c_report(bad, KLREPORT_TEXT, 0);
  ASSERT_EQ(plain.code, KLREPORT_ANALYSIS_ERROR);
  ASSERT_EQ(std::string(plain.result.message).rfind(c.message, 0), 0U) << plain.result.message;
  EXPECT_EQ(plain.result.salvaged, 0);
  const c_report_s salvaged = c_report(bad, KLREPORT_TEXT, KLREPORT_SALVAGE);
  ASSERT_EQ(salvaged.code, KLREPORT_ANALYSIS_ERROR);

  // The report without salvage, then the valid bytes of the lines before
  // the garbled one, the log lines of the records within them, and the error
  // line of the garbled line.
  const prefix_s prefix = prefix_of(records, c.valid);
  EXPECT_EQ(prefix.straddles, c.straddles);
  const std::vector<std::string> full_log = log_part(report_lines(intact.text));
  ASSERT_LE(prefix.lines, full_log.size());
  std::vector<std::string> expected = report_lines(plain.text);
  const std::string error_line = expected.back();
  expected.pop_back();
  expected.push_back("Valid bytes: " + std::to_string(c.valid));
  expected.insert(expected.end(), full_log.begin(), full_log.begin() + static_cast<std::ptrdiff_t>(prefix.lines));
  expected.push_back(error_line);
  EXPECT_EQ(report_lines(salvaged.text), expected);

  EXPECT_STREQ(salvaged.result.message, plain.result.message);
  EXPECT_EQ(salvaged.result.line, plain.result.line);
  EXPECT_EQ(salvaged.result.salvaged, 1);
  const std::size_t rows = data_rows(expected);
  EXPECT_EQ(salvaged.result.salvaged_rows, static_cast<std::int32_t>(rows));
  EXPECT_EQ(salvaged.result.rows, static_cast<std::int32_t>(rows));  // every row here has a dose rate
}

// dumpline5 of 5.10: dump lines 0-15 hold the configuration area (line 2
// the protocol pointer), the log begins in line 16 (address 0x100), the last
// line is 21. dumpline6 of 7.09: the log in lines 0-4. A record runs across
// every boundary between log lines but the "aligned" ones.
const case_s kCases[] = {
    {"Addressed_FirstLine_Length", "5.10", garble_E::length, 0, "parse_prot: dumpline5: improper len", 0, false},
    {"Addressed_FirstLine_Address", "5.10", garble_E::address, 0, "parse_prot: inconsistent address", 0, false},
    {"Addressed_PointerLine_Pointer", "5.10", garble_E::pointer, 2, "parse_prot: invalid protocol pointer", 0, false},
    {"Addressed_FirstLogLine_Length", "5.10", garble_E::length, 16, "parse_prot: dumpline5: improper len", 0, false},
    {"Addressed_FirstLogLine_CutOff", "5.10", garble_E::cut_off, 16, "end of dump reached", 0, false},
    {"Addressed_SecondLogLine_Address", "5.10", garble_E::address, 17, "parse_prot: inconsistent address", 16, true},
    {"Addressed_AlignedLine_Length", "5.10", garble_E::length, 18, "parse_prot: dumpline5: improper len", 32, false},
    {"Addressed_MiddleLine_Length", "5.10", garble_E::length, 19, "parse_prot: dumpline5: improper len", 48, true},
    {"Addressed_MiddleLine_Address", "5.10", garble_E::address, 19, "parse_prot: inconsistent address", 48, true},
    {"Addressed_MiddleLine_NonHex", "5.10", garble_E::non_hex, 19, "parse_prot: inconsistent address", 48, true},
    {"Addressed_MiddleLine_CutOff", "5.10", garble_E::cut_off, 19, "end of dump reached", 48, true},
    {"Addressed_LastLine_Length", "5.10", garble_E::length, 21, "parse_prot: dumpline5: improper len", 80, true},
    {"Addressed_LastLine_Address", "5.10", garble_E::address, 21, "parse_prot: inconsistent address", 80, true},
    {"Addressed_LastLine_NonHex", "5.10", garble_E::non_hex, 21, "parse_prot: inconsistent address", 80, true},
    {"Addressed_LastLine_CutOff", "5.10", garble_E::cut_off, 21, "end of dump reached", 80, true},
    {"Checksummed_FirstLine_Checksum", "7.09", garble_E::checksum, 0, "parse_prot: checksum error", 0, false},
    {"Checksummed_FirstLine_Length", "7.09", garble_E::length, 0, "parse_prot: dumpline6: improper len", 0, false},
    {"Checksummed_FirstLine_NonHex", "7.09", garble_E::non_hex, 0, "parse_prot: checksum error", 0, false},
    {"Checksummed_FirstLine_CutOff", "7.09", garble_E::cut_off, 0, "end of dump reached", 0, false},
    {"Checksummed_SecondLine_Checksum", "7.09", garble_E::checksum, 1, "parse_prot: checksum error", 32, true},
    {"Checksummed_MiddleLine_Checksum", "7.09", garble_E::checksum, 2, "parse_prot: checksum error", 64, true},
    {"Checksummed_MiddleLine_Length", "7.09", garble_E::length, 2, "parse_prot: dumpline6: improper len", 64, true},
    {"Checksummed_MiddleLine_NonHex", "7.09", garble_E::non_hex, 2, "parse_prot: checksum error", 64, true},
    {"Checksummed_MiddleLine_CutOff", "7.09", garble_E::cut_off, 2, "end of dump reached", 64, true},
    {"Checksummed_LastLine_Checksum", "7.09", garble_E::checksum, 4, "parse_prot: checksum error", 128, true},
    {"Checksummed_LastLine_Length", "7.09", garble_E::length, 4, "parse_prot: dumpline6: improper len", 128, true},
    {"Checksummed_LastLine_NonHex", "7.09", garble_E::non_hex, 4, "parse_prot: checksum error", 128, true},
    {"Checksummed_LastLine_CutOff", "7.09", garble_E::cut_off, 4, "end of dump reached", 128, true},
    {"Checksummed_AlignedLine_Checksum", "7.09", garble_E::checksum, 3, "parse_prot: checksum error", 96, false},
};

INSTANTIATE_TEST_SUITE_P(GarbledDumps, Salvage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<case_s>& info) { return std::string(info.param.name); });

// The transcript of `log` for firmware `fw` with dump line `k` garbled as
// given.
std::string garbled_text(const std::string& fw, const bytes_t& log, garble_E garble, std::size_t k) {
  transcript_s t;
  t.fw = fw;
  t.log = log;
  return join(garbled(t, {"", fw.c_str(), garble, k, "", 0, false}));
}

// A record of the verified lines that is wrong on its own ends the report
// with its error, as it would in the intact log: the garbled line later on
// is not why the report ends there.
TEST(Salvage, ARecordOfTheVerifiedLinesFailsFirst) {
  const bytes_t log = cat({{0xF5, 0x0B}, repeat(pulse_record(0, 7), 3), {0xF0}, bytes_t(100, 0xF9)});
  const c_report_s plain = c_report(garbled_text("7.09", log, garble_E::checksum, 2), KLREPORT_TEXT, 0);
  const c_report_s salvaged =
      c_report(garbled_text("7.09", log, garble_E::checksum, 2), KLREPORT_TEXT, KLREPORT_SALVAGE);

  std::vector<std::string> lines = report_lines(salvaged.text);
  ASSERT_GE(lines.size(), 6U);
  EXPECT_EQ(lines.back(), error_line("parse_prot: bad 0xF? code: F0"));
  EXPECT_EQ(lines[lines.size() - 6], "Valid bytes: 64");
  EXPECT_EQ(data_rows(lines), 3U);
  EXPECT_STREQ(salvaged.result.message, "parse_prot: bad 0xF? code: F0");
  EXPECT_EQ(salvaged.result.line, plain.result.line - 2);  // the first dump line holds the record
  EXPECT_EQ(salvaged.result.salvaged, 1);
  EXPECT_EQ(salvaged.result.salvaged_rows, 3);
}

// The largest dump, 2048 lines: the last one garbled leaves 65504 bytes, and
// the record running into it (a diagnostic block) ends the log.
TEST(Salvage, TheLargestDumpGarbledInItsLastLine) {
  bytes_t block(257, 0x00);  // 0xF8 0x00 skips the 255 bytes after it
  block[0] = 0xF8;
  const bytes_t log = repeat(block, 255);
  ASSERT_EQ(log.size(), 65535U);
  const c_report_s salvaged =
      c_report(garbled_text("7.09", log, garble_E::checksum, 2047), KLREPORT_TEXT, KLREPORT_SALVAGE);
  const std::vector<std::string> lines = report_lines(salvaged.text);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[lines.size() - 2], "Valid bytes: 65504");
  EXPECT_EQ(lines.back().rfind("Error: parse_prot: checksum error: ", 0), 0U) << lines.back();
  EXPECT_EQ(salvaged.result.salvaged, 1);
}

// Failures before the first dump line leave nothing verified of the log and
// are not salvaged: the report is the one without salvage.
struct before_s {
  const char* name;
  const char* fw;
  const char* after;        // the line `offset` lines after the first line `after` is
  std::size_t offset;       // replaced, or dropped with every later line
  const char* replacement;  // nullptr: the transcript ends before the line
};
void PrintTo(const before_s& c, std::ostream* os) { *os << c.name; }

class NotSalvaged : public ::testing::TestWithParam<before_s> {};

TEST_P(NotSalvaged, AFailureBeforeTheDumpLines) {
  const before_s& c = GetParam();
  transcript_s t;
  t.fw = c.fw;
  t.log = repeat(pulse_record(0, 5), 40);
  t.log.insert(t.log.begin(), {0xF5, 0x0B});
  std::vector<std::string> lines = t.lines();
  std::size_t row = 0;
  while (row < lines.size() && lines[row] != c.after) ++row;
  row += c.offset;
  ASSERT_LT(row, lines.size());
  if (c.replacement != nullptr) {
    lines[row] = c.replacement;
  } else {
    lines.resize(row);
  }
  const c_report_s plain = c_report(join(lines), KLREPORT_TEXT, 0);
  const c_report_s salvaged = c_report(join(lines), KLREPORT_TEXT, KLREPORT_SALVAGE);
  EXPECT_EQ(plain.code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(salvaged.code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(salvaged.text, plain.text);
  EXPECT_EQ(salvaged.result.salvaged, 0);
  EXPECT_EQ(salvaged.result.salvaged_rows, 0);
}

const before_s kBefore[] = {
    {"VersionLine", "7.09", "v", 1, "Version 1.50"},
    {"CalibrationMissing", "7.09", "c", 0, "x"},
    {"CalibrationInvalid", "7.09", "c", 1, "KORVA-LINTE SoftCal ungueltig"},
    {"Header", "7.09", "b", 1, "KORVA-LINTE Protokoll "},
    {"NoDumpCommand", "7.09", "b", 0, nullptr},
    {"EndsBeforeTheHeader", "7.09", "b", 1, nullptr},
    {"AddressedHeader", "5.10", "b", 1, "KORVA-LINTE protokoll"},
    {"AddressedBlankLine", "5.10", "b", 2, " "},
    {"AddressedEndsBeforeTheBlankLine", "5.10", "b", 2, nullptr},
};

INSTANTIATE_TEST_SUITE_P(BeforeTheDump, NotSalvaged, ::testing::ValuesIn(kBefore),
                         [](const ::testing::TestParamInfo<before_s>& info) { return std::string(info.param.name); });

// A data digit of the addressed dump that is no hexadecimal digit goes
// unnoticed (the format has no checksum): nothing fails, nothing is salvaged,
// the byte is read as ever.
TEST(Salvage, AnAddressedDataByteNothingVerifies) {
  transcript_s t;
  t.fw = "5.10";
  t.log = bytes_of(older_log());
  std::vector<std::string> lines = t.lines();
  std::size_t row = 0;
  while (lines[row].rfind("0110:", 0) != 0) ++row;
  lines[row][5] = 'G';  // log byte 0x10, a pulse count's low byte, read as 0
  const c_report_s plain = c_report(join(lines), KLREPORT_TEXT, 0);
  const c_report_s salvaged = c_report(join(lines), KLREPORT_TEXT, KLREPORT_SALVAGE);
  EXPECT_EQ(plain.code, KLREPORT_OK) << plain.text;
  EXPECT_EQ(salvaged.text, plain.text);
  EXPECT_EQ(salvaged.result.salvaged, 0);
  EXPECT_NE(plain.text, c_report(t.text(), KLREPORT_TEXT, 0).text);
}

// The CSV report of a salvaged log: the intact CSV's first lines, then the
// error line.
TEST(Salvage, CsvRowsAreAPrefixOfTheIntactOnes) {
  transcript_s t;
  t.log = bytes_of(newer_log());
  const std::string bad = garbled_text(t.fw, t.log, garble_E::checksum, 3);
  const c_report_s salvaged = c_report(bad, KLREPORT_CSV, KLREPORT_SALVAGE);
  const std::vector<std::string> intact = report_lines(c_report(t.text(), KLREPORT_CSV, 0).text);
  std::vector<std::string> lines = report_lines(salvaged.text);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines.back(), error_line(salvaged.result.message));
  lines.pop_back();
  ASSERT_LT(lines.size(), intact.size());
  EXPECT_EQ(lines,
            std::vector<std::string>(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(lines.size())));
  EXPECT_EQ(salvaged.result.salvaged_rows, 36);  // 12 + 10 + 14 pulse records end in lines 0-2
}

// The salvage switch and what it found belong to one run.
TEST(Salvage, ARunAfterASalvagedOneStartsAfresh) {
  transcript_s t;
  t.log = bytes_of(newer_log());
  const std::string bad = garbled_text(t.fw, t.log, garble_E::checksum, 3);
  ASSERT_EQ(c_report(bad, KLREPORT_TEXT, KLREPORT_SALVAGE).result.salvaged, 1);
  const c_report_s plain = c_report(bad, KLREPORT_TEXT, 0);
  EXPECT_EQ(plain.result.salvaged, 0);
  EXPECT_EQ(plain.result.salvaged_rows, 0);
  EXPECT_EQ(plain.text.find("Valid bytes"), std::string::npos);
}

}  // namespace
}  // namespace klreport_test
