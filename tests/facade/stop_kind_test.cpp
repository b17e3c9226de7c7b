// klreport_result.stop: one small transcript per place the analysis stops,
// each run as a report, as a pre-check and through the record interface,
// which must name the same kind. The message is checked with it, so that a
// kind cannot drift from the message the analyser raised.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace klreport_test {
namespace {

using lines_t = std::vector<std::string>;

// 7.09: "v", "h", "s", "c" with two calibration sets, "b", two dump lines.
transcript_s newest() {
  transcript_s t;
  // 42 bytes of log, more than the 32 of one dump line, so cutting or garbling the last line
  // leaves a whole line before it.
  t.log = cat({{0xF5, 0x0B}, repeat(pulse_record(0, 9), 20)});
  return t;
}

// 5.40: no suffix, no "c", an addressed dump with its blank line.
transcript_s oldest() {
  transcript_s t;
  // The firmware version chooses the form of the transcript the builder writes, so the cases for
  // addressed dumps start from here.
  t.fw = "5.40";
  t.log = cat({{0xF1}, repeat(pulse_record(0, 9), 3)});
  return t;
}

// Finds the first line equal to `line` as a whole, so "v" does not match "Version 7.09". A miss is
// recorded as a failure and gives 0, which lets the callers finish building their transcript.
std::size_t index_of(const lines_t& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return i;
  }
  ADD_FAILURE() << "no line " << line;
  return 0;
}

// The lines of `t` before the first line `line`, or up to it with `with`.
std::string up_to(const transcript_s& t, const std::string& line, bool with = false) {
  const lines_t lines = t.lines();
  // With `with` set the line itself is kept: up_to(t, "h", true) ends in the command "h" with no
  // answer after it, while up_to(t, "h") ends before the command.
  const std::size_t end = index_of(lines, line) + (with ? 1 : 0);
  return join(lines_t(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(end)));
}

// `t` with the line after `after` (its first occurrence), `offset` lines on,
// replaced by `by`.
std::string replaced(const transcript_s& t, const std::string& after, std::size_t offset, const std::string& by) {
  lines_t lines = t.lines();
  // Offset 0 replaces the found line itself, 1 the line after it. The sum is not checked against
  // the number of lines, so a new case must keep it in range.
  lines[index_of(lines, after) + offset] = by;
  return join(lines);
}

std::string without_last_line(const transcript_s& t) {
  lines_t lines = t.lines();
  // The last line of both base transcripts belongs to the dump, so this leaves a dump that has
  // begun but does not end.
  lines.pop_back();
  return join(lines);
}

std::string with_garbled_checksum(const transcript_s& t) {
  lines_t lines = t.lines();
  std::string& last = lines.back();
  // Index 65 fits the 7.09 line, with its checksum after 64 hex digits and no address in front.
  // The new character differs from the old one and is still a hex digit, so the line fails by its
  // checksum and not by its length.
  last[65] = last[65] == '0' ? '1' : '0';
  return join(lines);
}

// A salvaged log whose verified line holds a record that fails on its own.
std::string bad_record_and_checksum(const transcript_s& t) {
  lines_t lines = t.lines();
  // The record 00 64 comes before the interval record F5 0B, so it has no interval to belong to.
  // dumpline6 gives the line a matching checksum; the four bytes need one line, taken with [0].
  lines[index_of(lines, "KORVA-LINTE Protokoll") + 1] = dumpline6({0x00, 0x64, 0xF5, 0x0B})[0];
  // The last line fails its checksum too. With salvage on, the case expects the stop at the bad
  // record in the verified line, not at this one.
  lines.back()[65] = lines.back()[65] == '0' ? '1' : '0';
  return join(lines);
}

// Changes only the log pointer stored in the memory of the 5.40 transcript; the dump lines are
// still well formed, so the analysis gets as far as reading the pointer.
transcript_s with_pointer(int pointer) {
  transcript_s t = oldest();
  t.memory5.pointer = pointer;
  return t;
}

// One row of the table below. The transcript is a std::string because one case holds a NUL, and it
// is passed to the library with its size rather than as a C string.
struct stop_case {
  const char* name;
  std::string transcript;
  std::uint32_t flags;
  std::int32_t stop;
  std::string message_start;  // "": a complete run
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// stop_case. It makes a failing case show its name instead of the bytes of the struct.
void PrintTo(const stop_case& c, std::ostream* os) { *os << c.name; }

// Several kinds share this message, from an empty input to a cut dump, so for those cases only the
// kind tells the places apart.
const char kEnd[] = "end of dump reached";

std::vector<stop_case> cases() {
  const transcript_s t = newest(), old = oldest();
  // Used both to cut the transcript just after this line and, with offset 0, to replace it.
  const std::string sec = "00 00 01 00 00";  // the second calibration header
  // Most faulty cases change one thing in a good transcript, so that the earlier steps pass and
  // the named one fails. In the calibration headers the values count from V0: "B8 00 01 00" lacks
  // the fifth and is reported as V4, and a sixth as V5. The third value is the number of items in
  // hex, so 09 gives "9 CDIs" and 0A gives "10 CDIs". In the old dump, offset 3 from the header
  // passes the blank line and the line of address 0000 and reaches that of 0010.
  return {
      {"complete", t.text(), 0, KLREPORT_STOP_NONE, ""},
      {"complete old dump", old.text(), 0, KLREPORT_STOP_NONE, ""},
      {"empty", "", 0, KLREPORT_STOP_EMPTY, kEnd},
      {"blank lines", "\r\n\n", 0, KLREPORT_STOP_NOT_TRANSCRIPT, kEnd},
      {"a NUL first", std::string("\0v\r\n", 4) + t.text(), 0, KLREPORT_STOP_NOT_TRANSCRIPT, kEnd},
      {"a CSV report", "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n24.12.2026;12:01:00;9;60;0.001099;\r\n", 0,
       KLREPORT_STOP_NOT_TRANSCRIPT, kEnd},
      {"no command line, only look-alikes", join({"V", "v ", " v", "b ", "Version 7.09"}), 0,
       KLREPORT_STOP_NOT_TRANSCRIPT, kEnd},
      {"\"v\" without its LF", "v", 0, KLREPORT_STOP_NOT_TRANSCRIPT, kEnd},
      {"too many lines", std::string(2486, '\n'), 0, KLREPORT_STOP_ROW_OVERFLOW, "ERROR: Input buffer Row overflow"},
      {"a line too long", "v\n" + std::string(123, 'a') + "\n", 0, KLREPORT_STOP_COL_OVERFLOW,
       "ERROR: Input buffer Col overflow"},
      {"\"v\" and no answer", "v\r\n", 0, KLREPORT_STOP_NO_VERSION, kEnd},
      {"\"v\", \"Standard\" and no version", "v\r\nStandard\r\n", 0, KLREPORT_STOP_NO_VERSION, kEnd},
      {"no \"h\"", up_to(t, "h"), 0, KLREPORT_STOP_NO_HARDWARE, kEnd},
      {"\"h\" and no answer", up_to(t, "h", true), 0, KLREPORT_STOP_NO_HARDWARE, kEnd},
      {"no \"s\"", up_to(t, "s"), 0, KLREPORT_STOP_NO_STATUS, kEnd},
      {"no \"c\"", up_to(t, "c"), 0, KLREPORT_STOP_NO_CALIBRATION, kEnd},
      {"calibration items cut", up_to(t, cdi_line(0xFFFFFFFFU, 0, 0x2000, 1)), 0, KLREPORT_STOP_NO_CALIBRATION, kEnd},
      {"second set cut", up_to(t, sec, true), 0, KLREPORT_STOP_NO_CALIBRATION, kEnd},
      {"no \"b\"", up_to(t, "b"), 0, KLREPORT_STOP_NO_DUMP, kEnd},
      {"no dump header", up_to(t, "b", true), 0, KLREPORT_STOP_NO_DUMP, kEnd},
      {"dump cut", without_last_line(t), 0, KLREPORT_STOP_NO_DUMP, kEnd},
      {"dump cut, salvaged", without_last_line(t), KLREPORT_SALVAGE, KLREPORT_STOP_NO_DUMP, kEnd},
      {"old dump cut", without_last_line(old), 0, KLREPORT_STOP_NO_DUMP, kEnd},
      {"version line", replaced(t, "v", 1, "Version 7.09CA05"), 0, KLREPORT_STOP_VERSION_LINE, "parse_v: S/N missing"},
      {"version too old", replaced(t, "v", 1, "Version 1.50"), 0, KLREPORT_STOP_VERSION_LINE, "parse_v: dump too old"},
      {"calibration mode line", replaced(t, "c", 1, "KORVA-LINTE SoftCal gultig"), 0, KLREPORT_STOP_CAL_MODE,
       "parse_cdm: m2 corrupt"},
      {"calibration invalid", replaced(t, "c", 1, "KORVA-LINTE SoftCal ungueltig"), 0, KLREPORT_STOP_CAL_INVALID,
       "parse_cdm: SoftCal data invalid"},
      {"calibration header item", replaced(t, "c", 2, "B8 00 01 00"), 0, KLREPORT_STOP_CAL_HEADER,
       "parse_cdh: V4 corrupt"},
      {"calibration header with more", replaced(t, "c", 2, "B8 00 01 00 00 V7"), 0, KLREPORT_STOP_CAL_HEADER,
       "parse_cdh: output contains additional crap in V5"},
      {"adjust value", replaced(t, "c", 2, "B8 00 01 00 80"), 0, KLREPORT_STOP_CAL_ADJUST,
       "parse_cdh: adjust value corrupt"},
      {"too many items", replaced(t, "c", 2, "B8 00 09 00 00"), 0, KLREPORT_STOP_CAL_ITEMS,
       "parse_cdh: can't deal with 9 CDIs"},
      {"second header item", replaced(t, sec, 0, "00 00 01 00"), 0, KLREPORT_STOP_CAL2_HEADER,
       "parse_cdh1: V4 corrupt"},
      {"second header, too many items", replaced(t, sec, 0, "00 00 0A 00 00"), 0, KLREPORT_STOP_CAL2_ITEMS,
       "parse_cdh1: can't deal with 10 CDIs"},
      {"dump header", replaced(t, "b", 1, "KORVA-LINTE Protokol"), 0, KLREPORT_STOP_DUMP_HEADER,
       "parse_prot: bad header"},
      {"no blank line", replaced(old, "KORVA-LINTE Protokoll", 1, "-"), 0, KLREPORT_STOP_DUMP_BLANK_LINE,
       "parse_prot: missing blank line"},
      {"dumpline5 length", replaced(old, "KORVA-LINTE Protokoll", 3, "0010:FF"), 0, KLREPORT_STOP_DUMPLINE5_LENGTH,
       "parse_prot: dumpline5: improper len"},
      {"dumpline6 length", replaced(t, "KORVA-LINTE Protokoll", 1, "F50B"), 0, KLREPORT_STOP_DUMPLINE6_LENGTH,
       "parse_prot: dumpline6: improper len"},
      {"address", replaced(old, "KORVA-LINTE Protokoll", 3, "0020" + old.lines().back().substr(4)), 0,
       KLREPORT_STOP_DUMP_ADDRESS, "parse_prot: inconsistent address at 0x10"},
      {"checksum", with_garbled_checksum(t), 0, KLREPORT_STOP_DUMP_CHECKSUM, "parse_prot: checksum error"},
      // The verified line decodes whole; the run still stops at the failed one.
      {"checksum, salvaged", with_garbled_checksum(t), KLREPORT_SALVAGE, KLREPORT_STOP_DUMP_CHECKSUM,
       "parse_prot: checksum error"},
      {"log pointer", with_pointer(0x900).text(), 0, KLREPORT_STOP_LOG_POINTER,
       "parse_prot: invalid protocol pointer: 0x900"},
      {"log record", replaced(t, "KORVA-LINTE Protokoll", 1, dumpline6({0x00, 0x64, 0xF5, 0x0B})[0]), 0,
       KLREPORT_STOP_LOG_RECORD, "parse_prot: protocol interval undefined"},
      {"log record, salvaged", bad_record_and_checksum(t), KLREPORT_SALVAGE, KLREPORT_STOP_LOG_RECORD,
       "parse_prot: protocol interval undefined"},
  };
}

// Copies the message into a std::string, so that the test can take a prefix of it with substr.
std::string message_of(const klreport_result& r) { return r.message; }

// Holds no state of its own; each test gets one stop_case through GetParam().
class StopKind : public testing::TestWithParam<stop_case> {};

TEST_P(StopKind, NamesWhereTheAnalysisStopped) {
  const stop_case& c = GetParam();
  const std::int32_t formats[] = {KLREPORT_CSV, KLREPORT_PRECHECK, KLREPORT_JSON};
  for (const std::int32_t format : formats) {
    // A fresh result for every format, so a kind left by the run before cannot make this one pass.
    klreport_result r{};
    r.size = sizeof r;
    // The return value is not used; the code is read from the result below, together with the stop
    // and the message.
    klreport_report(c.transcript.data(), c.transcript.size(), format, c.flags, nullptr, nullptr, &r);
    EXPECT_EQ(r.stop, c.stop) << "format " << format << ": " << r.message;
    // Compares only as many characters as the case gives. An empty message_start therefore accepts
    // any message, and complete runs are checked by their stop and code.
    EXPECT_EQ(message_of(r).substr(0, c.message_start.size()), c.message_start) << "format " << format;
    // Compares two truths: the code is KLREPORT_OK exactly when there is no stop, so neither can
    // be set without the other.
    EXPECT_EQ(r.code == KLREPORT_OK, c.stop == KLREPORT_STOP_NONE) << "format " << format;
  }
  klreport_result r{};
  r.size = sizeof r;
  // No record callbacks are given; the run must still analyse the whole transcript and fill the
  // result.
  klreport_read(c.transcript.data(), c.transcript.size(), c.flags, nullptr, nullptr, &r);
  EXPECT_EQ(r.stop, c.stop) << "read: " << r.message;
}

// The tests are numbered by their place in cases(), so a row put in the middle shifts the numbers
// after it. The prefix also keeps this suite, "Cases/StopKind", apart from the plain TESTs named
// StopKind below.
INSTANTIATE_TEST_SUITE_P(Cases, StopKind, testing::ValuesIn(cases()));

// A refused run did not stop anywhere: the kind of an earlier run is not
// left behind.
TEST(StopKind, ARefusedRunHasNone) {
  klreport_result r{};
  r.size = sizeof r;
  klreport_read("v\r\n", 3, 0, nullptr, nullptr, &r);
  // ASSERT, because the check after the refused run means something only if a kind was there to be
  // cleared.
  ASSERT_EQ(r.stop, KLREPORT_STOP_NO_VERSION);
  // The same three bytes are passed with the format -1, so the refusal comes from the argument and
  // not from the transcript.
  EXPECT_EQ(klreport_report("v\r\n", 3, -1, 0, nullptr, nullptr, &r), KLREPORT_BAD_ARGUMENT);
  EXPECT_EQ(r.stop, KLREPORT_STOP_NONE);
}

// A caller built against the result before the kind gets the fields it has,
// and the bytes after them stay as they were.
TEST(StopKind, OlderCallersGetNoKind) {
  struct older_s {
    klreport_result r;
  } older;
  // The pattern has to be laid before size is set, since it covers that field as well.
  std::memset(&older, 0x5A, sizeof older);
  // The size ends right before stop, which makes stop the first field the library must leave
  // alone.
  older.r.size = offsetof(klreport_result, stop);
  klreport_read("v\r\n", 3, 0, nullptr, nullptr, &older.r);
  EXPECT_EQ(older.r.code, KLREPORT_ANALYSIS_ERROR);
  // Four untouched bytes of 0x5A read as this number in either byte order, and it is positive as
  // an int32_t because the top bit is clear.
  EXPECT_EQ(older.r.stop, 0x5A5A5A5A);
}

}  // namespace
}  // namespace klreport_test
