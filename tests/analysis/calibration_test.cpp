// The calibration block after "c": its messages and the tube line through the
// text report, the values it reads through parse_cdm on a loaded line table.
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "support/calibration_helpers.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::cdi16;
using klreport_test::cdi20;

const std::string kMode = "KORVA-LINTE SoftCal gueltig";
const std::string kItem = cdi20(0xFFFFFFFFU, 0, 0x2000, 1);

// Text report of a transcript for `fw` whose lines after "c" are `block`;
// with `ends` the transcript stops after the block.
std::string text_report(const std::string& fw, const std::vector<std::string>& block, bool ends) {
  klreport_test::transcript_s t;
  t.fw = fw;
  t.log = {0xFF};  // one event record, the dump is padded with more of them
  std::vector<std::string> lines = t.lines();
  std::size_t c = 0;
  while (lines[c] != "c") ++c;
  std::size_t b = c + 1;
  while (lines[b] != "b") ++b;
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(c + 1),
              ends ? lines.end() : lines.begin() + static_cast<std::ptrdiff_t>(b));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(c + 1), block.begin(), block.end());
  UnmanagedWrap::MyKLNativeWrapper w;
  return w.ParseReport(klreport_test::join(lines), true);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct block_case {
  const char* fw;
  std::vector<std::string> block;
  bool ends;          // the transcript stops after the block
  const char* tube;   // expected "Tube in cal" text; nullptr: no such line
  const char* error;  // expected error message; nullptr: the run succeeds
};

const block_case kBlockCases[] = {
    // Tube line of each range; a good block lets the run finish.
    {"6.015", {"00 A5C3", cdi16(0, 0, 0x2000, 1)}, false, "unknown", nullptr},
    {"6.05", {"01 00 FFFFFFFF", kItem}, false, "unknown", nullptr},
    {"6.07", {"01 00", kItem}, false, "unknown", nullptr},
    {"6.85", {"62 02 12A5", kItem, kItem}, false, "N205", nullptr},
    {"6.85", {"KORVA-LINTE SoftCal ungueltig", "b0 01 0000", kItem}, false, "LND 712", nullptr},
    {"6.85", {"KORVA-LINTE SoftCal", "00 01 0000", kItem}, false, "unknown", nullptr},
    {"6.95", {"KORVA-LINTE\t SoftCal\tgueltig ", "B8 00 01 00", kItem}, false, "ZP 1401", nullptr},
    {"7.05", {kMode, "\t 62\t00  01 \t00 00 ", kItem}, false, "N205", nullptr},
    {"7.09", {kMode, "B8 00 00 00 00", "00 00 01 00 00", kItem}, false, "ZP 1401", nullptr},
    {"7.08", {kMode, "B8 00 01 00 00", kItem, "00 00 09 00 00"}, false, "ZP 1401", nullptr},
    // Running out of lines.
    {"7.09", {}, true, nullptr, "end of dump reached"},
    {"7.09", {kMode}, true, nullptr, "end of dump reached"},
    {"7.05", {kMode, "B8 00 02 00 00", kItem}, true, "ZP 1401", "end of dump reached"},
    {"7.081", {kMode, "B8 00 01 00 00", kItem}, true, "ZP 1401", "end of dump reached"},
    // Calibration-mode line.
    {"7.09", {"KORVA-LINTEX SoftCal gueltig"}, false, nullptr, "parse_cdm: m0 corrupt"},
    {"6.05", {"KORVA-LINTE"}, false, nullptr, "parse_cdm: m1 corrupt"},
    {"6.05", {"KORVA-LINTE SoftCalX"}, false, nullptr, "parse_cdm: m1 corrupt"},
    {"6.900", {"KORVA-LINTE SoftCal ungueltig"}, false, nullptr, "parse_cdm: SoftCal data invalid"},
    {"6.900", {"KORVA-LINTE SoftCal"}, false, nullptr, "parse_cdm: m2 corrupt"},
    {"7.09", {"KORVA-LINTE SoftCal Gueltig"}, false, nullptr, "parse_cdm: m2 corrupt"},
    // Calibration header.
    {"6.05", {""}, false, nullptr, "parse_cdh: V0 corrupt"},
    {"7.09", {kMode, " \t "}, false, nullptr, "parse_cdh: V0 corrupt"},
    {"6.05", {"3 00 00100000"}, false, nullptr, "parse_cdh: V0 corrupt"},
    {"6.015", {"00 A5C"}, false, nullptr, "parse_cdh: V1/4 corrupt"},
    {"6.015", {"00"}, false, nullptr, "parse_cdh: V1/4 corrupt"},
    {"6.05", {"03 000 00100000"}, false, nullptr, "parse_cdh: V1/2 corrupt"},
    {"7.05", {kMode, "B8 0 01 00 00"}, false, nullptr, "parse_cdh: V1/2 corrupt"},
    {"6.015", {"00 A5C3 x"}, false, nullptr, "parse_cdh: output contains additional crap in V2: \"x\""},
    {"6.07", {"01 00 zz"}, false, nullptr, "parse_cdh: output contains additional crap in V2: \"zz\""},
    {"6.05", {"03 00"}, false, nullptr, "parse_cdh: V2 corrupt"},
    {"6.85", {"62 02"}, false, nullptr, "parse_cdh: V2 corrupt"},
    {"6.85", {"62 02 A5"}, false, nullptr, "parse_cdh: V2 corrupt"},
    {"6.95", {kMode, "B8 00"}, false, nullptr, "parse_cdh: V2 corrupt"},
    {"7.05", {kMode, "B8 00"}, false, nullptr, "parse_cdh: V2 corrupt"},
    {"6.05", {"03 00 00100000 7"}, false, nullptr, "parse_cdh: output contains additional crap in V3: \"7\""},
    {"6.85", {"62 02 A5 7"}, false, nullptr, "parse_cdh: output contains additional crap in V3: \"7\""},
    {"6.95", {kMode, "B8 00 01"}, false, nullptr, "parse_cdh: V3 corrupt"},
    {"7.05", {kMode, "B8 00 01"}, false, nullptr, "parse_cdh: V3 corrupt"},
    {"6.95", {kMode, "B8 00 01 00 7F"}, false, nullptr, "parse_cdh: output contains additional crap in V4: \"7F\""},
    {"7.05", {kMode, "B8 00 01 00"}, false, nullptr, "parse_cdh: V4 corrupt"},
    {"7.05", {kMode, "B8 00 01 00 00 x y"}, false, nullptr, "parse_cdh: output contains additional crap in V5: \"x\""},
    {"7.05", {kMode, "B8 00 01 00 80"}, false, nullptr, "parse_cdh: adjust value corrupt: \"80\""},
    {"7.05", {kMode, "B8 00 01 00 100"}, false, nullptr, "parse_cdh: adjust value corrupt: \"100\""},
    {"7.05", {kMode, "B8 00 01 00 10000"}, false, nullptr, "parse_cdh: adjust value corrupt: \"10000\""},
    {"7.05", {kMode, "B8 00 09 00 80"}, false, nullptr, "parse_cdh: adjust value corrupt: \"80\""},
    // Counts are tested at their full value and printed unsigned.
    {"6.05", {"09 00 00100000"}, false, nullptr, "parse_cdh: can't deal with 9 CDIs"},
    {"6.07", {"-1 00"}, false, nullptr, "parse_cdh: can't deal with 18446744073709551615 CDIs"},
    {"6.85", {"62 09 0000"}, false, nullptr, "parse_cdh: can't deal with 9 CDIs"},
    {"6.95", {kMode, "B8 00 108 00"}, false, nullptr, "parse_cdh: can't deal with 264 CDIs"},
    {"7.05", {kMode, "B8 00 108 00 00"}, false, nullptr, "parse_cdh: can't deal with 264 CDIs"},
    // Second header.
    {"7.09", {kMode, "B8 00 01 00 00", kItem, ""}, false, "ZP 1401", "parse_cdh1: V0 corrupt"},
    {"7.09", {kMode, "B8 00 01 00 00", kItem, "00 000 01 00 00"}, false, "ZP 1401", "parse_cdh1: V1 corrupt"},
    {"7.09", {kMode, "B8 00 01 00 00", kItem, "00 00 001 00 00"}, false, "ZP 1401", "parse_cdh1: V2 corrupt"},
    {"7.09", {kMode, "B8 00 01 00 00", kItem, "00 00 01 0 00"}, false, "ZP 1401", "parse_cdh1: V3 corrupt"},
    {"7.09", {kMode, "B8 00 01 00 00", kItem, "00 00 01 00"}, false, "ZP 1401", "parse_cdh1: V4 corrupt"},
    {"7.09",
     {kMode, "B8 00 01 00 00", kItem, "00 00 01 00 00 zz"},
     false,
     "ZP 1401",
     "parse_cdh1: output contains additional crap in V5: \"zz\""},
    {"7.09",
     {kMode, "B8 00 01 00 00", kItem, "00 00 09 00 00"},
     false,
     "ZP 1401",
     "parse_cdh1: can't deal with 9 CDIs"},
    {"7.09",
     {kMode, "B8 00 01 00 00", kItem, "00 00 -1 00 00"},
     false,
     "ZP 1401",
     "parse_cdh1: can't deal with 18446744073709551615 CDIs"},
    {"7.09", {kMode, "B8 00 01 00 00", kItem, "00 00 02 00 00", kItem}, true, "ZP 1401", "end of dump reached"},
};

TEST(CalibrationBlock, MessagesAndTubeLine) {
  for (const block_case& c : kBlockCases) {
    SCOPED_TRACE(std::string(c.fw) + " / " + (c.block.empty() ? "(no block)" : c.block.back()));
    const std::string report = text_report(c.fw, c.block, c.ends);
    if (c.tube != nullptr) {
      EXPECT_EQ(occurrences(report, std::string("Tube in cal: ") + c.tube + "\r\n"), 1U) << report;
    }
    EXPECT_EQ(occurrences(report, "Tube in cal: "), c.tube != nullptr ? 1U : 0U) << report;
    if (c.error != nullptr) {
      const std::string tail = std::string("Error: ") + c.error + "\r\n";
      ASSERT_GE(report.size(), tail.size()) << report;
      EXPECT_EQ(report.substr(report.size() - tail.size()), tail) << report;
    } else {
      EXPECT_EQ(report.find("Error: "), std::string::npos) << report;
    }
  }
}

// parse_cdm over `block` loaded as the lines after "c".
struct parsed_s {
  klreport::of_s ofs;
  klreport::analysis_s a;
  const char* result;
};

void parse(parsed_s& p, const std::string& fw, const std::vector<std::string>& block) {
  klreport_test::load_line_table(block);
  p.ofs = klreport_test::tube_recorder();
  klreport_test::reset_analysis(p.a, &p.ofs, fw, block.size());
  p.result = klreport::parse_cdm(p.a);
}

std::string shift_bits(const klreport::cdi_set_s& set) {
  std::string bits;
  for (std::uint8_t i = 0; i < set.count; ++i) bits += set.items[i].shift16 != 0 ? '1' : '0';
  return bits;
}

struct set_case {
  const char* fw;
  std::vector<std::string> block;
  const char* shifts;        // shift16 of items 0 .. count-1 of the first set
  std::uint32_t last_limit;  // limit of the last item
  std::uint16_t next_line;   // line index after the block
};

std::vector<std::string> with(std::vector<std::string> head, std::size_t n, const std::string& line) {
  head.insert(head.end(), n, line);
  return head;
}

const std::string kItemA = cdi16(0x0100, 0, 0x2000, 1);

const set_case kSetCases[] = {
    // Range A: count 8, flags in the first pair of V1 (A5; C3 would be 11000011).
    {"6.015", with({"00 A5C3"}, 8, kItemA), "10100101", 0x0100, 9},
    // Range A: limit 0 ends the set with the largest limit; five lines stay unread.
    {"6.015", with({"00 A5C3", kItemA, kItemA, cdi16(0, 0, 0x2000, 1)}, 5, kItemA), "101", 0xFFFFFFFFU, 4},
    // Range B: limit FFFFFFFF ends the set at the range limit 0x1000.
    {"6.05", {"03 00 00100000", cdi20(5, 0, 0x2000, 1), kItem, kItem}, "00", 0x1000, 3},
    // An odd-length range limit reads as 0.
    {"6.05", {" \t03\t\t05 \t 0 ", cdi20(1, 0, 0x2000, 1), cdi20(2, 0, 0x2000, 1), kItem}, "101", 0, 4},
    // Range C keeps every limit as read, 0 and FFFFFFFF alike.
    {"6.07", {"02 02", kItem, cdi20(0, 0, 0x2000, 1)}, "01", 0, 3},
    // Range D: flags in the last pair of V2 (12 would be 01001000).
    {"6.85", {"62 02 12A5", kItem, kItem}, "10", 0xFFFFFFFFU, 3},
    // Ranges E and F: flags are the low byte of V3.
    {"6.95", {kMode, "B8 00 03 1A5", kItem, kItem, kItem}, "101", 0xFFFFFFFFU, 5},
    {"7.05", {kMode, "B8 00 02 02 00", kItem, kItem}, "01", 0xFFFFFFFFU, 4},
    {"7.05", {kMode, "B8 00 00 FF 00", kItem}, "", 0, 2},
};

TEST(CalibrationBlock, FirstSetCountFlagsAndEarlyEnd) {
  for (const set_case& c : kSetCases) {
    SCOPED_TRACE(std::string(c.fw) + " / " + c.block[c.block[0] == kMode ? 1 : 0]);
    parsed_s p{};
    parse(p, c.fw, c.block);
    ASSERT_EQ(p.result, nullptr) << p.result;
    EXPECT_EQ(shift_bits(p.a.cds[0]), c.shifts);
    if (p.a.cds[0].count > 0) {
      EXPECT_EQ(p.a.cds[0].items[p.a.cds[0].count - 1].limit, c.last_limit);
    }
    EXPECT_EQ(p.a.line, c.next_line);
    EXPECT_EQ(p.a.cds[1].count, 0);
    EXPECT_EQ(p.a.current_cds, &p.a.cds[0]);
  }
}

struct item_case {
  const char* fw;
  std::vector<std::string> block;  // item 0 of the first set is the one checked
  klreport::cdi_s item;            // limit, gain, base, slope
};

const item_case kItemCases[] = {
    {"7.05", {kMode, "00 00 01 00 00", "E80300000A0000104000"}, {1000, 64, 4096, 10, 0}},
    {"6.05", {"01 00 FFFFFFFF", "E80300000A0000104000"}, {1000, 64, 4096, 10, 0}},
    // Short lines read NUL past their end: "401" gives the pairs "40" and "1".
    {"7.05", {kMode, "00 00 01 00 00", "E80300000A000010401"}, {1000, 0x0140, 4096, 10, 0}},
    {"7.05", {kMode, "00 00 01 00 00", "E803"}, {1000, 0, 0, 0, 0}},
    {"6.015", {"00 0000", "E8030A0000104000", "0000"}, {1000, 64, 4096, 10, 0}},
    {"6.015", {"00 0000", "E8030A0000104", "0000"}, {1000, 4, 4096, 10, 0}},
};

TEST(CalibrationBlock, ItemFieldsAtFixedColumns) {
  for (const item_case& c : kItemCases) {
    SCOPED_TRACE(std::string(c.fw) + " / " + c.block.back());
    parsed_s p{};
    parse(p, c.fw, c.block);
    ASSERT_EQ(p.result, nullptr) << p.result;
    ASSERT_GE(p.a.cds[0].count, 1);
    const klreport::cdi_s& got = p.a.cds[0].items[0];
    EXPECT_EQ(got.limit, c.item.limit);
    EXPECT_EQ(got.gain, c.item.gain);
    EXPECT_EQ(got.base, c.item.base);
    EXPECT_EQ(got.slope, c.item.slope);
  }
}

struct adjust_case {
  const char* fw;
  const char* header;
  std::int8_t adjust;
  std::uint16_t rate_scale;
};

const adjust_case kAdjustCases[] = {
    {"7.05", "B8 00 01 00 7F", 127, 512}, {"7.05", "B8 00 01 00 81", -1, 512}, {"7.05", "B8 00 01 00 FF", -127, 512},
    {"7.05", "B8 00 01 00 00", 0, 512},   {"6.95", "B8 00 01 00", 0, 512},     {"6.85", "B8 01 0000", 0, 64},
};

TEST(CalibrationBlock, AdjustValueAndRateScale) {
  for (const adjust_case& c : kAdjustCases) {
    SCOPED_TRACE(std::string(c.fw) + " / " + c.header);
    parsed_s p{};
    parse(p, c.fw, {kMode, c.header, kItem});
    ASSERT_EQ(p.result, nullptr) << p.result;
    EXPECT_EQ(p.a.adjust, c.adjust);
    EXPECT_EQ(p.a.rate_scale, c.rate_scale);
  }
}

TEST(CalibrationBlock, SecondSetFrom7081) {
  const std::vector<std::string> block{kMode, "B8 00 01 00 00", kItem, "00 00 02 01 00", kItem, "E80300000A0000104000"};

  parsed_s p{};
  parse(p, "7.081", block);
  ASSERT_EQ(p.result, nullptr) << p.result;
  EXPECT_EQ(p.a.cds[0].count, 1);
  // The second set has neither end rule: FFFFFFFF is kept and reading goes on.
  ASSERT_EQ(p.a.cds[1].count, 2);
  EXPECT_EQ(shift_bits(p.a.cds[1]), "10");
  EXPECT_EQ(p.a.cds[1].items[0].limit, 0xFFFFFFFFU);
  const klreport::cdi_s& second = p.a.cds[1].items[1];
  EXPECT_EQ(second.limit, 1000U);
  EXPECT_EQ(second.gain, 64);
  EXPECT_EQ(second.base, 4096);
  EXPECT_EQ(second.slope, 10);
  EXPECT_EQ(p.a.line, 6);
  EXPECT_EQ(p.a.current_cds, &p.a.cds[0]);
  EXPECT_EQ(klreport_test::cal_tubes, std::vector<std::string>{"ZP 1401"});

  parsed_s old{};
  parse(old, "7.08", block);
  ASSERT_EQ(old.result, nullptr) << old.result;
  EXPECT_EQ(old.a.cds[1].count, 0);
  EXPECT_EQ(old.a.line, 3);
}

// A CDI line shorter than 20 characters reads NUL past its end, even where an
// earlier run left a longer line in the same row.
TEST(CalibrationBlock, ShortItemLineReadsNulAfterALongerLine) {
  klreport_test::transcript_s t;
  t.fw = "7.05";
  t.log = {0xF5, 0x0B};                                                       // interval 60 s
  const std::vector<std::uint8_t> row = klreport_test::pulse_record(0, 960);  // R 8192 at rate scale 512
  t.log.insert(t.log.end(), row.begin(), row.end());
  UnmanagedWrap::MyKLNativeWrapper w;

  t.calibration = {kMode, "B8 00 01 00 00", "FFFFFFFF0000002000FF"};  // gain 0xFF00
  w.ParseReport(t.text(), false);
  t.calibration.back() = "FFFFFFFF000000201";  // gain pairs "1\0" and "\0\0": 1, R / 8192
  EXPECT_NE(w.ParseReport(t.text(), false).find("01.01.1970;00:01:00;960;60;1.000000;\r\n"), std::string::npos);
}

}  // namespace
