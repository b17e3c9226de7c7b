// Dose rate of a data row: the built-in tables of old firmware and the
// calibration data items of newer firmware. Expected values are worked out
// by hand from the tables and the item arithmetic.
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "support/calibration_helpers.h"
#include "support/transcript_builder.h"

namespace {

struct table_case {
  const char* fw;
  std::uint64_t pulses;  // in 64 s, so that R = pulses
  float expected;
};

// R at and just below every segment end: R equal to rate_end belongs to the
// next segment, whose factor starts again at its own fac_base.
const table_case kTableCases[] = {
    {"6.01", 0, 0.0F},                     // 4442 * 0
    {"6.01", 117, 0.7930206060409546F},    // 4442 * 117 / 655360
    {"6.01", 414, 3.367034912109375F},     // (4442 + 3 * 296) * 414 / 655360
    {"6.01", 415, 3.381500244140625F},     // 5340 * 415 / 655360
    {"6.01", 1417, 13.712484359741211F},   // (5340 + 999) * 1417 / 655360
    {"6.01", 1418, 13.767599105834961F},   // 6363 * 1418 / 655360
    {"6.01", 4814, 55.05513000488281F},    // (6363 + 3396 / 3) * 4814 / 655360
    {"6.01", 4815, 55.40453338623047F},    // 7541 * 4815 / 655360
    {"6.01", 100000, 2603.0732421875F},    // (7541 + 0.1 * 95185) * 100000 / 655360
    {"6.01", 16777219, 43130416.0F},       // R rounded to float (16777220) before the product; exact R gives 43130412
    {"5.30", 19, 0.12324371188879013F},    // (3377 + 46 * 19) * 19 / 655360
    {"5.30", 20, 0.13116455078125F},       // 4298 * 20 / 655360
    {"5.30", 199, 1.6312072277069092F},    // (4298 + 6 * 179) * 199 / 655360
    {"5.30", 200, 1.63116455078125F},      // 5345 * 200 / 655360
    {"5.30", 1999, 20.693384170532227F},   // (5345 + 0.8 * 1799) * 1999 / 655360
    {"5.30", 2000, 20.843505859375F},      // 6830 * 2000 / 655360
    {"5.30", 19999, 286.89013671875F},     // (6830 + 17999 / 7) * 19999 / 655360
    {"5.30", 20000, 288.604736328125F},    // 9457 * 20000 / 655360
    {"5.30", 50000, 830.503173828125F},    // (9457 + 30000 / 21) * 50000 / 655360
    {"5.34", 395, 3.5506362915039062F},    // (4311 + 4 * 395) * 395 / 655360
    {"5.34", 396, 3.502825975418091F},     // 5797 * 396 / 655360
    {"5.34", 1384, 14.32867431640625F},    // (5797 + 988) * 1384 / 655360
    {"5.34", 1385, 14.309440612792969F},   // 6771 * 1385 / 655360
    {"5.34", 4909, 57.31760787963867F},    // (6771 + 0.25 * 3524) * 4909 / 655360
    {"5.34", 4910, 57.27684020996094F},    // 7645 * 4910 / 655360
    {"5.34", 10000, 120.18376922607422F},  // (7645 + 5090 / 22) * 10000 / 655360
    {"2.23", 1000, 8.69140625F},           // 5696 * 1000 / 655360
    {"4.09", 1000, 8.1787109375F},         // 5360 * 1000 / 655360
    {"5.29", 1000, 9.77020263671875F},     // 6403 * 1000 / 655360
};

// The expected floats are compared exactly, so the order of the float operations in convert_dr is
// part of what is tested. Changing that order can move the last bit and fail a row even though the
// formula is the same.
TEST(DoseRate, BuiltInTableSegments) {
  for (const table_case& c : kTableCases) {
    SCOPED_TRACE(std::string(c.fw) + " R " + std::to_string(c.pulses));
    const klreport::of_s ofs = klreport_test::tube_recorder();
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, c.fw, 0);
    // The table must be chosen before convert_dr is called, since this firmware takes its factor
    // from the built-in table and not from calibration items.
    klreport::select_nscd(a);
    EXPECT_EQ(klreport::convert_dr(a, c.pulses, 64), c.expected);
  }
}

// At R = 640 the division by 655360 leaves factor / 1024, so each expected value is a short exact
// fraction. For firmware 2.23 it is 5696 / 1024 = 5.5625.
struct selection_case {
  const char* fw;
  const char* tube;
  float at_640;  // dose rate at R = 640, different for each table
};

// The rows come mostly in pairs, the first firmware of a table and its upper limit, so an
// off-by-one at a limit picks the neighbouring table and shows. The factors for 2.23 and 5.30 are
// only one apart at this rate, 5696 and 5697, which is still enough because the comparison is
// exact.
const selection_case kSelectionCases[] = {
    {"2.23", "LND 712", 5.5625F},         // 5696
    {"2.235", "LND 712", 5.5625F},        // equal to fw_max: still this entry
    {"2.24", "LND 712", 5.234375F},       // 5360
    {"4.095", "LND 712", 5.234375F},      //
    {"4.10", "LND 712", 6.2529296875F},   // 6403
    {"5.295", "LND 712", 6.2529296875F},  //
    {"5.30", "LND 712", 5.5634765625F},   // 5345 + 0.8 * 440
    {"5.335", "LND 712", 5.5634765625F},  //
    {"5.34", "ZP 1401", 5.8994140625F},   // 5797 + 244
    {"5.375", "ZP 1401", 5.8994140625F},  //
    {"5.38", "LND 712", 5.4345703125F},   // 5340 + 225
    {"6.011", "LND 712", 5.4345703125F},  //
};

TEST(DoseRate, TableSelectionByFirmware) {
  for (const selection_case& c : kSelectionCases) {
    SCOPED_TRACE(c.fw);
    const klreport::of_s ofs = klreport_test::tube_recorder();
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, c.fw, 0);
    klreport::select_nscd(a);
    // Comparing with a list of one name checks the number of reports as well as the tube. A second
    // report, or a name left over from the row before, would fail here.
    EXPECT_EQ(klreport_test::cal_tubes, std::vector<std::string>{c.tube});
    EXPECT_EQ(klreport::convert_dr(a, 640, 64), c.at_640);
  }
}

// Items: limit, gain, base, slope, shift16.
constexpr klreport::cdi_s kIdentity{0xFFFFFFFFU, 1, 256, 0, 0};  // dose rate R / 256

// One calibration set and one data row. R is (pulses * rate_scale + length / 2) / length in whole
// numbers, and an expected -1 means that no dose rate can be given.
struct item_case {
  const char* what;
  std::uint16_t rate_scale;
  std::vector<klreport::cdi_s> items;
  std::int8_t adjust;
  std::uint64_t pulses;
  std::uint32_t length;
  float expected;
};

// The second item has twice the gain, so the result tells which item was used. A limit belongs to
// its own item: R 100 gives 100 / 256 = 0.390625, while R 101 gives 2 * 101 / 256 = 0.7890625.
const std::vector<klreport::cdi_s> kTwoItems{{100, 1, 256, 0, 0}, {200, 2, 256, 0, 0}};

// The item with the first limit not below R gives Q = gain * R * 65536 / (base - (slope * R >> 8
// or 16)), and the dose rate is Q / 65536. The adjustment then scales it by (64 + adjust) / 64:
// 2.5 with adjust -1 becomes 2.5 * 63 / 64 = 2.4609375. With 2^32 pulses in one second R is 2^38.
// It must be compared with the limit before any cut to 32 bits, which would leave 0 and find an
// item.
const item_case kItemCases[] = {
    {"R 38430/60 rounds down", 64, {kIdentity}, 0, 600, 60, 2.5F},
    {"R half rounds up", 64, {kIdentity}, 0, 1, 128, 0.00390625F},
    {"R below half rounds down", 64, {kIdentity}, 0, 1, 129, 0.0F},
    {"scale 64: R 65/3", 64, {kIdentity}, 0, 1, 3, 0.08203125F},
    {"scale 512: R 513/3", 512, {kIdentity}, 0, 1, 3, 0.66796875F},
    {"R at the first limit", 64, kTwoItems, 0, 100, 64, 0.390625F},
    {"R above the first limit", 64, kTwoItems, 0, 101, 64, 0.7890625F},
    {"R at the last limit", 64, kTwoItems, 0, 200, 64, 1.5625F},
    {"R above every limit", 64, kTwoItems, 0, 201, 64, -1.0F},
    {"no item", 64, {}, 0, 0, 64, -1.0F},
    {"R beyond 32 bits", 64, {kIdentity}, 0, 0x100000000ULL, 1, -1.0F},
    {"adjust -64", 64, {kIdentity}, -64, 640, 64, 0.0F},
    {"adjust 64", 64, {kIdentity}, 64, 640, 64, 5.0F},
    {"adjust -1", 64, {kIdentity}, -1, 640, 64, 2.4609375F},
    {"adjust 127", 64, {kIdentity}, 127, 640, 64, 7.4609375F},
    {"adjust -127 goes negative", 64, {kIdentity}, -127, 640, 64, -2.4609375F},
    // 4096 - (256 * 2048 >> 8) = 2048: Q = 65536 * 2048 / 2048.
    {"slope shifted by 8", 64, {{0xFFFFFFFFU, 1, 0x1000, 0x100, 0}}, 0, 2048, 64, 1.0F},
    // 4096 - (256 * 2048 >> 16) = 4088: Q = 134217728 / 4088 = 32832 (truncated).
    {"slope shifted by 16", 64, {{0xFFFFFFFFU, 1, 0x1000, 0x100, 1}}, 0, 2048, 64, 0.5009765625F},
    // Q = 65535 * 65536 * (2^32 - 1) needs the full 64 bits.
    {"largest numerator", 64, {{0xFFFFFFFFU, 0xFFFF, 1, 0, 0}}, 0, 0xFFFFFFFFULL, 64, 281470681743360.0F},
    {"base 0, slope 0", 64, {{0xFFFFFFFFU, 1, 0, 0, 0}}, 0, 640, 64, -1.0F},
    {"slope term equal to base", 64, {{0xFFFFFFFFU, 1, 640, 256, 0}}, 0, 640, 64, -1.0F},
    // 0 - (256 * 65536 >> 8) wraps to 2^32 - 65536: Q = 65535 * 2^32 / (2^32 - 2^16) = 65536.
    {"slope term above base wraps", 64, {{0xFFFFFFFFU, 0xFFFF, 0, 0x100, 0}}, 0, 65536, 64, 1.0F},
};

TEST(DoseRate, CalibrationItems) {
  for (const item_case& c : kItemCases) {
    SCOPED_TRACE(c.what);
    // No callbacks are set and select_nscd is not called, because firmware 7.09 takes its dose
    // rate from the items alone.
    const klreport::of_s ofs{};
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, "7.09", 0);
    a.rate_scale = c.rate_scale;
    a.adjust = c.adjust;
    // Items are appended in table order at the current count, so this relies on the reset leaving
    // the count at 0. The row without items keeps that 0 and finds nothing to use.
    for (const klreport::cdi_s& item : c.items) a.cds[0].items[a.cds[0].count++] = item;
    EXPECT_EQ(klreport::convert_dr(a, c.pulses, c.length), c.expected);
  }
}

// Shows that convert_dr looks at the firmware number and at the current set on each call. Nothing
// has to be selected again when either changes, as the same state goes through all four calls. The
// rate is R = 640 throughout, so only the method and the item's gain move the result.
TEST(DoseRate, MethodFollowsFirmwareAndCurrentSet) {
  const klreport::of_s ofs = klreport_test::tube_recorder();
  klreport::analysis_s a;
  klreport_test::reset_analysis(a, &ofs, "6.011", 0);
  klreport::select_nscd(a);  // nscds_def
  a.cds[0].items[0] = kIdentity;
  a.cds[0].count = 1;
  // The same item as in the first set but with gain 2, so the sets can be told apart: 640 / 256 =
  // 2.5 from the first and 5.0 from this one.
  a.cds[1].items[0] = {0xFFFFFFFFU, 2, 256, 0, 0};
  a.cds[1].count = 1;
  EXPECT_EQ(klreport::convert_dr(a, 640, 64), 5.4345703125F);
  // 6.012 lies just above the border of 6.0115 and 6.011 just below it. The table chosen earlier
  // is still in place, yet the items now decide.
  a.fw = klreport_test::fw_number("6.012");
  EXPECT_EQ(klreport::convert_dr(a, 640, 64), 2.5F);
  a.current_cds = &a.cds[1];
  EXPECT_EQ(klreport::convert_dr(a, 640, 64), 5.0F);
  // An ordered comparison with NaN is false, so the test for old firmware fails and the items stay
  // in use. Turning that condition round would send NaN to the table.
  a.fw = std::nan("");  // not below 6.0115: the items
  EXPECT_EQ(klreport::convert_dr(a, 640, 64), 5.0F);
}

TEST(DoseRate, TableRateInCsvReport) {
  klreport_test::transcript_s t;
  t.fw = "5.90";
  t.log = {0xF4};  // interval 60 s
  // 600 pulses in 60 s give R = 600 * 64 / 60 = 640, and the factor 5340 + 225 makes 5565 / 1024,
  // printed with six decimals as 5.434570. The interval byte has to stand before the row, because
  // the row takes the interval in force when it is read.
  const std::vector<std::uint8_t> row = klreport_test::pulse_record(0, 600);
  t.log.insert(t.log.end(), row.begin(), row.end());
  UnmanagedWrap::MyKLNativeWrapper w;
  EXPECT_EQ(w.ParseReport(t.text(), false),
            "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n"
            "01.01.1970;00:01:00;600;60;5.434570;\r\n");
}

TEST(DoseRate, ZeroDenominatorGivesNaNAndTheRunGoesOn) {
  klreport_test::transcript_s t;
  t.fw = "7.09";
  // Rate scale 512: 60 pulses in 60 s give R 512, where 512 - (256 * R >> 8)
  // is 0; 30 pulses give R 256 and the dose rate 65536 * 256 / 256 / 65536.
  t.calibration = {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 00", klreport_test::cdi20(600, 256, 512, 1),
                   "00 00 00 00 00"};
  t.log = {0xF5, 0x0B};  // interval 60 s
  // The row with a usable denominator stands between two with a zero one, so the test sees both
  // that the run goes on after a NaN and that the NaN does not stick to later rows.
  for (const std::uint32_t pulses : {60U, 30U, 60U}) {
    // R is rounded before the item is used: (60 * 512 + 30) / 60 = 512 and (30 * 512 + 30) / 60 =
    // 256. Both are below the item's limit of 600, so the NaN comes from the denominator and not
    // from a missing item.
    const std::vector<std::uint8_t> row = klreport_test::pulse_record(0, pulses);
    t.log.insert(t.log.end(), row.begin(), row.end());
  }
  UnmanagedWrap::MyKLNativeWrapper w;
  EXPECT_EQ(w.ParseReport(t.text(), false),
            "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n"
            "01.01.1970;00:01:00;60;60;NaN;\r\n"
            "01.01.1970;00:02:00;30;60;1.000000;\r\n"
            "01.01.1970;00:03:00;60;60;NaN;\r\n");
  // The pre-check is run on the same transcript, since it too meets the rows with a zero
  // denominator and must still return 0.
  EXPECT_EQ(w.PreCheckReport(t.text()), 0);
  EXPECT_EQ(w.GetRowCount(), 1);
}

}  // namespace
