// The answer to "b": the header, the addressed 16-byte lines of the old dump
// with its configuration area (serial number, protocol pointer, flags), the
// 32-byte lines with checksum of the newer dump, and what lands in P.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "analysis/primitives.h"
#include "support/default_report.h"
#include "support/scan_helpers.h"
#include "support/test_state.h"

namespace klreport_test {
namespace {

using scan::lines_t;
using scan::operator+;

const std::string kHeader = "KORVA-LINTE Protokoll";
// The message for a transcript that stops while the reader still needs a line, whether that is the
// header, the blank line or a dump line.
const std::string kEnd = "Error: end of dump reached";

// This and the next helpers take the lines by value and return the changed copy, so the shared
// dumps stay as they are for the other cases. A row that does not exist makes at() throw instead
// of writing outside the vector.
lines_t set(lines_t l, std::size_t row, const std::string& text) {
  l.at(row) = text;
  return l;
}
// Overwrites as many characters as the new text has. Within the line its length stays the same, so
// the case gets past the length check and reaches the check it is about.
lines_t edit(lines_t l, std::size_t row, std::size_t col, const std::string& text) {
  l.at(row).replace(col, text.size(), text);
  return l;
}
// The row must exist, as erase, unlike at(), does not check its position.
lines_t without(lines_t l, std::size_t row) {
  l.erase(l.begin() + static_cast<std::ptrdiff_t>(row));
  return l;
}
std::string repeat(const std::string& s, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += s;
  return out;
}
// Here n must not be larger than the number of lines. The callers use it to end a transcript
// early.
lines_t first(const lines_t& l, std::size_t n) {
  return lines_t(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(n));
}

// ---------------------------------------------------------------- dumpline5

// The transcript of firmware 5.10 before its dump, and its report up to the
// dump: the dump reader's own lines follow.
const lines_t kBefore5 = {"v", "Version 5.10"};
// The N/A entries are the fields this short version line does not give. Serial number and flags
// are missing from the list because for this firmware they come out of the dump, and so belong to
// the tail of each case.
const lines_t kReport5 = {"Dump info  : Version 5.10", "Device fw  : 5.10", "Tube in fw : N/A",
                          "Device type: N/A",          "Dump date  : N/A",  "Dump time  : N/A",
                          "CPU/HW info: N/A",          "StatC      : N/A",  "Tube in cal: LND 712"};

// "b", the header, the blank line and the addressed lines. Row 3 holds
// address 0x000, row 3 + a/16 address a.
lines_t dump5(const memory5_s& m = memory5_s{}) { return lines_t{"b", kHeader} + dumpline5(m); }
constexpr std::size_t kRow000 = 3;
constexpr std::size_t kRow010 = 4;
constexpr std::size_t kRow020 = 5;

// Each flag byte of 0x5A sets a bit, 1 for the first and 2 for the second. 0xFF and 0xA5 leave the
// bit clear, and so does any other value tried here, but with a line of bad data. So 0x5A, 0x5A
// reports 3, while 0x00, 0x5A reports one bad byte and 2.
memory5_s with_flags(std::uint8_t first_flag, std::uint8_t second_flag) {
  memory5_s m;
  m.flag1 = first_flag;
  m.flag2 = second_flag;
  return m;
}
// The serial number is stored as decimal digits, two to a byte with the lowest pair first: the
// bytes 56 34 12 are reported as 123456. The report pads to six digits, so 6239 appears as 006239.
memory5_s with_serial(std::uint32_t serial) {
  memory5_s m;
  m.serial = serial;
  return m;
}
// The log area starts at 0x100, so the pointer less 0x100 is the number of valid bytes. 0x100 and
// 0x7FF are the outermost pointers accepted in these tests, and 0x0FF and 0x800 just outside are
// refused.
memory5_s with_pointer(int pointer) {
  memory5_s m;
  m.pointer = pointer;
  return m;
}

// The tail for an unchanged dump: the serial number comes with the first line, the flags with a
// later one, and the count of valid bytes only once the whole dump is read. A case that fails on
// the way therefore shows a beginning of this list before its error.
const lines_t kDone5 = {"Device S/N : 123456", "Flags      : 0", "Valid bytes: 0"};

struct dump_case {
  const char* name;
  lines_t dump;  // the transcript from the line "b" on
  lines_t tail;  // the report after the lines before the dump
};

// GoogleTest finds this through the namespace of the type. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const dump_case& c, std::ostream* os) { *os << c.name; }
std::string case_name(const testing::TestParamInfo<dump_case>& info) { return info.param.name; }

class Dumpline5 : public testing::TestWithParam<dump_case> {};

// The whole report is compared, so an extra line fails a case just as a missing one does.
TEST_P(Dumpline5, VerifiesTheDump) {
  EXPECT_EQ(scan::text_report(kBefore5 + GetParam().dump), scan::report_of(kReport5 + GetParam().tail));
}

// Built from kHeader, so it has to stay below it: objects at namespace scope in one file are
// initialised in the order of their definitions.
const lines_t kDump5 = dump5();

INSTANTIATE_TEST_SUITE_P(
    Dump, Dumpline5,
    testing::Values(
        dump_case{"Complete", kDump5, kDone5},
        dump_case{"HeaderTrailingBlank", set(kDump5, 1, kHeader + " "), {"Error: parse_prot: bad header"}},
        dump_case{"HeaderOtherCase", set(kDump5, 1, "KORVA-LINTE protokoll"), {"Error: parse_prot: bad header"}},
        dump_case{"OtherLineAfterB", lines_t{"b", "x"} + kDump5, {"Error: parse_prot: bad header"}},
        dump_case{"BLast", {"b"}, {kEnd}}, dump_case{"HeaderLast", {"b", kHeader}, {kEnd}},
        dump_case{"BlankLineLast", {"b", kHeader, ""}, {kEnd}},
        dump_case{"NoBlankLine", without(kDump5, 2), {"Error: parse_prot: missing blank line"}},
        dump_case{"LineOfBlanks", set(kDump5, 2, "   "), {"Error: parse_prot: missing blank line"}},
        dump_case{"ShortLine",
                  set(kDump5, kRow000, kDump5[kRow000].substr(0, 51)),
                  {"Error: parse_prot: dumpline5: improper len: " + kDump5[kRow000].substr(0, 51)}},
        dump_case{"LongLine",
                  set(kDump5, kRow010, kDump5[kRow010] + " "),
                  {"Device S/N : 123456", "Error: parse_prot: dumpline5: improper len: " + kDump5[kRow010] + " "}},
        dump_case{"FirstLineAt010", without(kDump5, kRow000), {"Error: parse_prot: inconsistent address at 0x0"}},
        dump_case{"Line010Missing",
                  without(kDump5, kRow010),
                  {"Device S/N : 123456", "Error: parse_prot: inconsistent address at 0x10"}},
        dump_case{"EndsAfter040", first(kDump5, kRow000 + 5), {"Device S/N : 123456", "Flags      : 0", kEnd}},
        // The address is what strtoul reads from the start of the line.
        dump_case{"AddressLeadingBlank", edit(kDump5, kRow010, 0, " 010"), kDone5},
        dump_case{"AddressHexPrefix", edit(kDump5, kRow010, 0, "0x10"), kDone5},
        dump_case{"AddressPlusSign", edit(kDump5, kRow010, 0, "+010"), kDone5},
        dump_case{"AddressMinusSign",
                  edit(kDump5, kRow010, 0, "-010"),
                  {"Device S/N : 123456", "Error: parse_prot: inconsistent address at 0x10"}},
        dump_case{"AddressWiderThan16Bits",
                  edit(kDump5, kRow010, 0, "10010zz"),
                  {"Device S/N : 123456", "Error: parse_prot: inconsistent address at 0x10"}},
        dump_case{"SeparatorIsHexDigit",
                  edit(kDump5, kRow010, 4, "F"),
                  {"Device S/N : 123456", "Error: parse_prot: inconsistent address at 0x10"}},
        // Configuration area: serial number as written, pointer, flags.
        dump_case{"SerialFromBytes", set(kDump5, kRow000, "0000:56 34 12" + repeat(" 00", 13)), kDone5},
        dump_case{"SerialAsWritten",
                  edit(kDump5, kRow000, 5, "ab"),
                  {"Bad data  : ", "Device S/N : 1234ab", "Flags      : 0", "Valid bytes: 0"}},
        dump_case{"Serial6239",
                  dump5(with_serial(6239)),
                  {"Bad data  : ", "Device S/N : 006239", "Flags      : 0", "Valid bytes: 0"}},
        dump_case{"Serial150001",
                  dump5(with_serial(150001)),
                  {"Bad data  : ", "Device S/N : 150001", "Flags      : 0", "Valid bytes: 0"}},
        dump_case{"PointerFF",
                  dump5(with_pointer(0x0FF)),
                  {"Device S/N : 123456", "Error: parse_prot: invalid protocol pointer: 0xff"}},
        dump_case{"Pointer800",
                  dump5(with_pointer(0x800)),
                  {"Device S/N : 123456", "Error: parse_prot: invalid protocol pointer: 0x800"}},
        dump_case{"Pointer0",
                  dump5(with_pointer(0)),
                  {"Device S/N : 123456", "Error: parse_prot: invalid protocol pointer: 0x0"}},
        dump_case{"PointerFFFF",
                  dump5(with_pointer(0xFFFF)),
                  {"Device S/N : 123456", "Error: parse_prot: invalid protocol pointer: 0xffff"}},
        dump_case{"FlagsFFFF", dump5(with_flags(0xFF, 0xFF)), kDone5},
        dump_case{"FlagsA5A5", dump5(with_flags(0xA5, 0xA5)), kDone5},
        dump_case{
            "Flags5AFF", dump5(with_flags(0x5A, 0xFF)), {"Device S/N : 123456", "Flags      : 1", "Valid bytes: 0"}},
        dump_case{
            "Flags5AA5", dump5(with_flags(0x5A, 0xA5)), {"Device S/N : 123456", "Flags      : 1", "Valid bytes: 0"}},
        dump_case{
            "FlagsFF5A", dump5(with_flags(0xFF, 0x5A)), {"Device S/N : 123456", "Flags      : 2", "Valid bytes: 0"}},
        dump_case{
            "Flags5A5A", dump5(with_flags(0x5A, 0x5A)), {"Device S/N : 123456", "Flags      : 3", "Valid bytes: 0"}},
        dump_case{"Flags005A",
                  dump5(with_flags(0x00, 0x5A)),
                  {"Device S/N : 123456", "Bad data  : ", "Flags      : 2", "Valid bytes: 0"}},
        dump_case{"Flags5A00",
                  dump5(with_flags(0x5A, 0x00)),
                  {"Device S/N : 123456", "Bad data  : ", "Flags      : 1", "Valid bytes: 0"}},
        dump_case{"Flags1234",
                  dump5(with_flags(0x12, 0x34)),
                  {"Device S/N : 123456", "Bad data  : ", "Bad data  : ", "Flags      : 0", "Valid bytes: 0"}},
        // A data byte is the low 8 bits of what hconv reads: "-1" is 0xFF.
        dump_case{"FlagMinusOne", edit(kDump5, kRow020, 5 + 3 * 6, "-1"), kDone5},
        dump_case{"FlagLowerCase",
                  edit(kDump5, kRow020, 5 + 3 * 7, "5a"),
                  {"Device S/N : 123456", "Flags      : 2", "Valid bytes: 0"}}),
    case_name);

// The error line holds at most 127 characters: a long dump line in the
// message loses its end and the line its CR LF.
TEST(Dumpline5Error, LineOfALongDumpLineIsCut) {
  // An addressed line has 52 characters, so 70 more give 122. With the 44 characters of the
  // message before it that is 166, of which 127 remain: the cut falls inside the added sevens.
  const std::string line = kDump5[kRow010] + std::string(70, '7');
  ASSERT_EQ(line.size(), 122U);
  const std::string error = "Error: parse_prot: dumpline5: improper len: " + line;
  // The error is appended after report_of and not passed to it, because report_of would end the
  // line with the CR LF that the cut removes.
  EXPECT_EQ(scan::text_report(kBefore5 + set(kDump5, kRow010, line)),
            scan::report_of(kReport5 + lines_t{"Device S/N : 123456"}) + error.substr(0, 127));
}

// The kinds of bad data the configuration area raises, in order.
TEST(Dumpline5BadData, RaisesSerialAndFlagByteKinds) {
  // Two flag bytes outside the accepted values and a serial number that is reported as bad, so
  // that three different kinds are raised in one run.
  memory5_s m = with_flags(0x00, 0x12);
  m.serial = 6239;
  const scan::recorded_run_s run = scan::recorded_analysis(kBefore5 + dump5(m));
  // An empty message shows that bad data does not end the run: the calls go on to the flags and
  // the valid bytes.
  EXPECT_EQ(run.message, "");
  const std::vector<std::string> expected{"caltube LND 712", "bad 1 0", "sn 006239", "bad 7 0",
                                          "bad 8 0",         "ff 0",    "valid 0"};
  // Needed before the next line, which counts back from the end. With fewer calls the iterator
  // would point before the start of the vector.
  ASSERT_GE(run.calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(run.calls.end() - static_cast<std::ptrdiff_t>(expected.size()), run.calls.end()),
            expected);
}

struct pointer_case {
  int pointer;
  // The pointer divided by 16, rounded up: 0x110 ends exactly with the 17th line, and 0x111 needs
  // an 18th.
  std::size_t lines;  // addressed lines the reader takes
};
void PrintTo(const pointer_case& c, std::ostream* os) { *os << "pointer 0x" << std::hex << c.pointer; }

class Dumpline5Pointer : public testing::TestWithParam<pointer_case> {};

// The reader takes the lines up to the one holding the pointer's last byte,
// stores the log part of them in P and no line after them.
TEST_P(Dumpline5Pointer, ReadsUpToThePointer) {
  const std::size_t valid = static_cast<std::size_t>(GetParam().pointer - 0x100);
  memory5_s m;
  m.pointer = GetParam().pointer;
  // Each of these bytes makes a line of its own in the report, so the number of lines shows how
  // many log bytes were really parsed.
  m.log.assign(valid, 0xF4);  // each byte sets the interval to 60 s
  const lines_t dump = dump5(m);
  ASSERT_EQ(dump.size(), 3 + GetParam().lines);

  lines_t log_lines{"Device S/N : 123456", "Flags      : 0", "Valid bytes: " + std::to_string(valid)};
  // One line for each valid byte and none for the 0xFF padding behind them, which is stored but
  // lies beyond the pointer.
  log_lines.insert(log_lines.end(), valid, std::string(22, ' ') + "Protocol interval now 60 sec");
  // 0xAA occurs neither in the log nor in the padding, so a byte that still holds it was not
  // written. The fill has to come before the run, as P is shared state and may hold an earlier
  // dump.
  std::memset(klreport_test::test_state().P, 0xAA, sizeof klreport_test::test_state().P);
  // The extra line has the wrong length for a dump line, so reading even one line too many would
  // put an error in the report.
  EXPECT_EQ(scan::text_report(kBefore5 + dump + lines_t{"junk"}), scan::report_of(kReport5 + log_lines));

  // The first 16 lines cover 0x000 to 0x0FF and are not stored. Pointer 0x108 takes 17 lines and
  // stores 16 bytes: eight of 0xF4 and eight of 0xFF.
  const std::size_t stored = 16 * (GetParam().lines - 16);
  std::vector<std::uint8_t> expected(stored, 0xFF);  // the rest of the pointer's line
  std::fill(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(valid), 0xF4);
  EXPECT_EQ(std::vector<std::uint8_t>(klreport_test::test_state().P, klreport_test::test_state().P + stored), expected);
  // The first byte after the stored lines. For pointer 0x100 this is P[0], so there it shows that
  // nothing was stored at all.
  EXPECT_EQ(klreport_test::test_state().P[stored], 0xAA);

  // With its last line gone the dump must end in the error, even where only one byte of that line,
  // or none as for 0x100, belongs to the log. The flags are out by then, the count of valid bytes
  // is not.
  EXPECT_EQ(scan::text_report(kBefore5 + first(dump, dump.size() - 1)),
            scan::report_of(kReport5 + lines_t{"Device S/N : 123456", "Flags      : 0", kEnd}));
}

// The pointers sit on both sides of a line's end: 0x100 with no log byte, 0x101 with the first,
// 0x110 filling a line, 0x111 starting the next, and 0x7FF as the last one allowed.
INSTANTIATE_TEST_SUITE_P(Pointers, Dumpline5Pointer,
                         testing::Values(pointer_case{0x100, 16}, pointer_case{0x101, 17}, pointer_case{0x108, 17},
                                         pointer_case{0x110, 17}, pointer_case{0x111, 18}, pointer_case{0x7FF, 128}),
                         [](const testing::TestParamInfo<pointer_case>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // pointer is written as three hex digits, At108 for example.
                           char name[16];
                           std::snprintf(name, sizeof name, "At%03X", static_cast<unsigned>(info.param.pointer));
                           return std::string(name);
                         });

// ---------------------------------------------------------------- dumpline6

transcript_s newer(std::size_t count) {
  transcript_s t;
  t.fw = "7.09";
  // This log adds no lines of its own to the report, so after the device lines a good dump leaves
  // just the count of valid bytes.
  t.log = scan::silent_log(count);
  return t;
}

// The report of newer(count) up to its dump.
lines_t report6(std::size_t count) { return default_device_lines(count); }

// The lines of newer(count) before "b", and from "b" on.
std::size_t b_row(const lines_t& all) {
  // If no line is exactly "b", at() throws at the end of the lines, so the loop cannot run on past
  // them.
  std::size_t row = 0;
  while (all.at(row) != "b") ++row;
  return row;
}
// The transcript is split at "b" so that a case can alter the dump while the version and
// calibration lines before it stay valid.
lines_t before_b(const transcript_s& t) { return first(t.lines(), b_row(t.lines())); }
lines_t from_b(const transcript_s& t) {
  // Kept in one variable because both iterators below must come from the same vector.
  const lines_t all = t.lines();
  return lines_t(all.begin() + static_cast<std::ptrdiff_t>(b_row(all)), all.end());
}

class Dumpline6 : public testing::TestWithParam<dump_case> {};

// The lines before the dump always announce 7 bytes, so the reader expects exactly one dump line
// whatever the case puts there.
TEST_P(Dumpline6, VerifiesTheDump) {
  EXPECT_EQ(scan::text_report(before_b(newer(7)) + GetParam().dump), scan::report_of(report6(7) + GetParam().tail));
}

// From "b" on: "b", the header, one line of the 7-byte log. Its checksum is
// 0xE5: 0xF8 + 0x06 + 25 padding bytes 0xFF.
const lines_t kDump6 = from_b(newer(7));
// Directly after the header, since this format has no blank line in between.
constexpr std::size_t kRow6 = 2;

// A line is 64 data digits and two checksum digits, 66 characters in all. Data bytes are cut to 8
// bits but the checksum is not, so -1 there is compared as ffffffff and fails. A pair that is no
// hex number counts as 0: without its first byte 0xF8 the sum 0xE5 drops to 0xED. The computed sum
// stands first in the message, the one from the line second.
INSTANTIATE_TEST_SUITE_P(
    Dump, Dumpline6,
    testing::Values(
        dump_case{"Complete", kDump6, {"Valid bytes: 7"}},
        dump_case{"HeaderTrailingBlank", set(kDump6, 1, kHeader + " "), {"Error: parse_prot: bad header"}},
        dump_case{"BLast", {"b"}, {kEnd}}, dump_case{"HeaderLast", {"b", kHeader}, {kEnd}},
        dump_case{"EmptyLine", set(kDump6, kRow6, ""), {"Error: parse_prot: dumpline6: improper len: "}},
        dump_case{"ShortLine",
                  set(kDump6, kRow6, kDump6[kRow6].substr(0, 65)),
                  {"Error: parse_prot: dumpline6: improper len: " + kDump6[kRow6].substr(0, 65)}},
        dump_case{"LongLine",
                  set(kDump6, kRow6, kDump6[kRow6] + "0"),
                  {"Error: parse_prot: dumpline6: improper len: " + kDump6[kRow6] + "0"}},
        dump_case{"ChecksumWrong", edit(kDump6, kRow6, 64, "E4"), {"Error: parse_prot: checksum error: e5 vs. e4"}},
        dump_case{"ChecksumLowerCase", edit(kDump6, kRow6, 64, "e5"), {"Valid bytes: 7"}},
        dump_case{
            "ChecksumMinusOne", edit(kDump6, kRow6, 64, "-1"), {"Error: parse_prot: checksum error: e5 vs. ffffffff"}},
        dump_case{"DataNotHex", edit(kDump6, kRow6, 0, "zz"), {"Error: parse_prot: checksum error: ed vs. e5"}},
        dump_case{"SumBelow16",
                  set(kDump6, kRow6, std::string(64, '0') + "01"),
                  {"Error: parse_prot: checksum error: 00 vs. 01"}}),
    case_name);

// The data digits are read eight at a time where all are hexadecimal digits.
// A line with a character next to them in the code table, or one that becomes
// a digit without its high bit or with the lower-case bit, in any column, is
// read pair by pair as strtoul reads it; lower-case digits are digits.
TEST(Dumpline6Digits, EveryColumnTakesOnlyDigitsAsDigits) {
  // The first six characters stand just outside 0-9, A-F and a-f. 0x10 and 0x19 become 0 and 9
  // once the bit 0x20 is set, and 0xB0, 0xB9, 0xC1 and 0xE6 become 0, 9, A and f without the high
  // bit. Blank, plus, minus and x are there because strtoul gives them a meaning of its own.
  const std::string near_digits("/:@G`g \x10\x19\xB0\xB9\xC1\xE6+-x", 16);
  std::string lower = kDump6[kRow6];
  // Upper-case letters move to lower case by adding 32, the checksum's included, so the loop tests
  // lower-case digits in all the columns it leaves alone.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'F' ? c + 32 : c; });
  for (std::size_t column = 0; column < 64; ++column) {
    for (const char c : near_digits) {
      lines_t dump = set(kDump6, kRow6, lower);
      dump[kRow6][column] = c;
      unsigned sum = 0;
      // The expected sum is built pair by pair with hconv, the slow way that the fast reading has
      // to match. The mask matters for pairs such as -1, where only the low 8 bits count as data.
      for (std::size_t k = 0; k < 32; ++k) sum += klreport::hconv(dump[kRow6].c_str() + 2 * k, 2) & 0xFFU;
      char error[64];
      std::snprintf(error, sizeof error, "Error: parse_prot: checksum error: %02x vs. e5", sum & 0xFFU);
      // A strange character need not change the sum: a blank or a plus sign in place of a leading
      // zero, " 6" for "06", gives the same byte. The line is then accepted, so both outcomes have
      // to be expected.
      const std::string tail = (sum & 0xFFU) == 0xE5 ? std::string("Valid bytes: 7") : std::string(error);
      // An assertion that stops at the first mismatch, because one mistake in the digit test could
      // otherwise repeat over the 64 columns and 16 characters.
      ASSERT_EQ(scan::text_report(before_b(newer(7)) + dump), scan::report_of(report6(7) + lines_t{tail}))
          << "column " << column << ", character " << static_cast<int>(static_cast<unsigned char>(c));
    }
  }
  // The lower-case line with no character replaced must be accepted, otherwise the errors in the
  // loop would prove little.
  EXPECT_EQ(scan::text_report(before_b(newer(7)) + set(kDump6, kRow6, lower)),
            scan::report_of(report6(7) + lines_t{"Valid bytes: 7"}));
}

class Dumpline6Count : public testing::TestWithParam<std::size_t> {};

// A count of n bytes takes n/32 lines, rounded up; every byte of them goes
// into P, the last line's padding included, and no line after them is read.
TEST_P(Dumpline6Count, ReadsWholeLinesUpToTheCount) {
  const std::size_t count = GetParam();
  // 7 and 32 bytes take one line, 33 take two.
  const std::size_t lines = (count + 31) / 32;
  const transcript_s t = newer(count);
  const lines_t dump = from_b(t);
  ASSERT_EQ(dump.size(), 2 + lines);

  // Marks P so that the first byte after the dump can be seen to be untouched. It must come before
  // the run that stores the dump.
  std::memset(klreport_test::test_state().P, 0xAA, sizeof klreport_test::test_state().P);
  EXPECT_EQ(scan::text_report(t.lines() + lines_t{"junk"}),
            scan::report_of(report6(count) + lines_t{"Valid bytes: " + std::to_string(count)}));
  std::vector<std::uint8_t> expected = t.log;
  // The padding is compared too: a log of 7 bytes leaves 25 bytes of 0xFF after it in P.
  expected.resize(32 * lines, 0xFF);
  EXPECT_EQ(std::vector<std::uint8_t>(klreport_test::test_state().P, klreport_test::test_state().P + 32 * lines),
            expected);
  // With 65535 bytes the lines fill P completely, and the byte after them would lie outside the
  // array.
  if (32 * lines < klreport::kImageSize) {
    EXPECT_EQ(klreport_test::test_state().P[32 * lines], 0xAA);
  }

  const lines_t all = t.lines();
  // The count decides how many lines are needed, so dropping the last one must give the error even
  // if, as with 33 bytes, it holds a single byte of the log.
  EXPECT_EQ(scan::text_report(first(all, all.size() - 1)), scan::report_of(report6(count) + lines_t{kEnd}));
}

// 65535 bytes take 2048 lines and fill P to its last byte.
INSTANTIATE_TEST_SUITE_P(Counts, Dumpline6Count, testing::Values(7, 32, 33, 65535),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::to_string(info.param) + "Bytes";
                         });

// Firmware from 6.0055 to 6.0195 dumps in the newer format, but its version
// line gives no count: no dump line is read.
TEST(Dumpline6NoCount, ReadsNoDumpLine) {
  // The extra line would give a length error if it were read. The report ending in 0 valid bytes
  // shows that the missing count is taken as an empty log and not as an error.
  EXPECT_EQ(scan::text_report({"v", "Version 6.010", "b", kHeader, "junk"}),
            scan::report_of({"Dump info  : Version 6.010", "Device fw  : 6.010", "Tube in fw : N/A", "Device type: N/A",
                             "Dump date  : N/A", "Dump time  : N/A", "CPU/HW info: N/A", "StatC      : N/A",
                             "Tube in cal: LND 712", "Valid bytes: 0"}));
}

// ------------------------------------------------------ device information

struct device_case {
  const char* name;
  lines_t transcript;
  // The complete text with its CR LF line ends and its first line, unlike dump_case, which holds
  // only the lines that follow from the dump.
  std::string report;
};
void PrintTo(const device_case& c, std::ostream* os) { *os << c.name; }

class DeviceInformation : public testing::TestWithParam<device_case> {};

TEST_P(DeviceInformation, LinesOfTheTextReport) {
  EXPECT_EQ(scan::text_report(GetParam().transcript), GetParam().report);
}

// Gives the version line its optional fields, each with a value of its own, so that a mix-up of
// two fields shows in the report. The 64 bytes of the log appear there in hex, as 40.
transcript_s fw700() {
  transcript_s t;
  t.fw = "7.00";
  t.hw = "CPU4.2/HW3";
  t.sn = "100200";
  t.date = "01.02.2027";
  t.time = "23:59:58";
  t.log = scan::silent_log(64);
  return t;
}

// A serial number of five digits, to show the leading zero in 098765, and both flags set, which
// are reported as 3.
memory5_s memory510() {
  memory5_s m;
  m.serial = 98765;
  m.flag1 = 0x5A;
  m.flag2 = 0x5A;
  return m;
}

// The order of the lines follows where the values come from. For the newer firmware serial number
// and flags are in the version line and stand before the tube of the calibration. For 5.10 they
// are read from the dump and come after it.
INSTANTIATE_TEST_SUITE_P(
    Reports, DeviceInformation,
    testing::Values(device_case{"Dumpline6Sections", newer(7).lines(), scan::rcs_line() + default_device_text(7)},
                    device_case{"Dumpline6HardwareField", fw700().lines(),
                                scan::rcs_line() +
                                    "Dump info  : Version 7.00CA05 CPU4.2/HW3 100200 40 01.02.2027 23:59:58\r\n"
                                    "Device fw  : 7.00CA05\r\n"
                                    "Tube in fw : ZP 1401\r\n"
                                    "Device type: Akku\r\n"
                                    "Flags      : 5\r\n"
                                    "CPU/HW info: CPU4.2/HW3\r\n"
                                    "Device S/N : 100200\r\n"
                                    "Dump date  : 01.02.2027\r\n"
                                    "Dump time  : 23:59:58\r\n"
                                    "StatC      : N/A\r\n"
                                    "Tube in cal: ZP 1401\r\n"
                                    "Valid bytes: 64\r\n"},
                    device_case{"Dumpline5", kBefore5 + dump5(memory510()),
                                scan::rcs_line() + "Dump info  : Version 5.10\r\n"
                                                   "Device fw  : 5.10\r\n"
                                                   "Tube in fw : N/A\r\n"
                                                   "Device type: N/A\r\n"
                                                   "Dump date  : N/A\r\n"
                                                   "Dump time  : N/A\r\n"
                                                   "CPU/HW info: N/A\r\n"
                                                   "StatC      : N/A\r\n"
                                                   "Tube in cal: LND 712\r\n"
                                                   "Device S/N : 098765\r\n"
                                                   "Flags      : 3\r\n"
                                                   "Valid bytes: 0\r\n"}),
    [](const testing::TestParamInfo<device_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace klreport_test
