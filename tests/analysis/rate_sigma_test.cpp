// The counting uncertainty of a row's dose rate, held to closed forms worked
// out here from the tables and the item arithmetic, not to the code's own
// central difference.
#include "analysis/rate_sigma.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/firmware.h"
#include "analysis/klprotparse.h"
#include "support/calibration_helpers.h"

namespace {

// A table rate is (step x (R - start) + base) x R / 655360 on its segment;
// its spread is the difference of that over R = N +- sqrt(N)/2 (64 s at
// the rate scale 64, so that R = N).
struct table_sigma_case {
  const char* fw;
  std::uint64_t pulses;
  double start, step, base;  // the segment R falls in, copied from the tables
  double rate_factor;        // step x (R - start) + base: the factor of the rate itself
};

const table_sigma_case kTableCases[] = {
    {"2.23", 1000, 0, 0, 5696, 5696},  // one flat factor: proportional
    {"6.01", 117, 0, 0, 4442, 4442},
    {"6.01", 300, 118, 3, 4442, 4442 + 3.0 * 182},
    {"6.01", 4000, 1418, 1.0 / 3, 6363, 6363 + 2582.0 / 3},
    {"6.01", 100000, 4815, 0.1F, 7541, 7541 + static_cast<double>(0.1F) * 95185},
    {"5.30", 19999, 2000, 1.0F / 7.0F, 6830, 6830 + static_cast<double>(1.0F / 7.0F) * 17999},
    {"5.30", 150, 20, 6, 4298, 4298 + 6.0 * 130},
    {"5.34", 4909, 1385, 0.25, 6771, 6771 + 0.25 * 3524},
    {"5.34", 395, 0, 4, 4311, 4311 + 4.0 * 395},
};

TEST(RateSigma, BuiltInTablesGiveTheirParabolasSlope) {
  for (const table_sigma_case& c : kTableCases) {
    SCOPED_TRACE(std::string(c.fw) + " N " + std::to_string(c.pulses));
    const klreport::of_s ofs = klreport_test::tube_recorder();
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, c.fw, 0);
    klreport::select_nscd(a);
    const double n = static_cast<double>(c.pulses);
    const auto rate = [&](double x) { return (c.step * (x - c.start) + c.base) * x / 655360.0; };
    const double expected = rate(n + 0.5 * std::sqrt(n)) - rate(n - 0.5 * std::sqrt(n));
    const float sigma = klreport::convert_dr_sigma(a, c.pulses, 64);
    EXPECT_NEAR(sigma, expected, expected * 1e-6);
    // Against sqrt(N)/N of the rate: equal for a flat factor, above it
    // wherever the factor rises with the rate.
    const double naive = c.rate_factor * n / 655360.0 / std::sqrt(n);
    EXPECT_GE(sigma / naive, c.step == 0 ? 0.999999 : 1.02) << "naive " << naive;
  }
}

// The higher segments, where a reader would be misled most: sqrt(N)/N of the
// rate falls short by a fifth to a third.
TEST(RateSigma, TheNaiveSpreadUnderstatesTheTablesHighUp) {
  const struct {
    const char* fw;
    std::uint64_t pulses;
    double at_least;
  } cases[] = {{"5.30", 19999, 1.25}, {"5.34", 4909, 1.15}, {"6.01", 4000, 1.18}, {"6.01", 100000, 1.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fw);
    const klreport::of_s ofs = klreport_test::tube_recorder();
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, c.fw, 0);
    klreport::select_nscd(a);
    const double rate = klreport::convert_dr(a, c.pulses, 64);
    const double naive = rate / std::sqrt(static_cast<double>(c.pulses));
    EXPECT_GT(klreport::convert_dr_sigma(a, c.pulses, 64) / naive, c.at_least);
  }
}

// An item's rate is g x / (b - c x) (1 + adjust / 64) with c = slope / 2^8
// or / 2^16 and x = scale N / length: its spread is the difference of that
// rate over x +- sqrt(N)/2 scale / length.
struct item_sigma_case {
  const char* what;
  std::uint16_t rate_scale;
  klreport::cdi_s item;
  std::int8_t adjust;
  std::uint64_t pulses;
  std::uint32_t length;
};

const item_sigma_case kItemCases[] = {
    {"no slope: proportional", 64, {0xFFFFFFFFU, 1, 256, 0, 0}, 0, 640, 64},
    {"slope by 2^8", 64, {0xFFFFFFFFU, 3, 0x1000, 0x100, 0}, 0, 2048, 64},
    {"slope by 2^16, scale 512", 512, {0xFFFFFFFFU, 40, 0x8000, 0x4000, 1}, 0, 500, 60},
    {"adjust 20, 10 s", 512, {0xFFFFFFFFU, 40, 0x8000, 0x4000, 1}, 20, 2000, 10},
    {"adjust -30, an hour", 64, {0xFFFFFFFFU, 7, 0x2000, 0x300, 0}, -30, 9000, 3600},
    {"near the pole", 64, {0xFFFFFFFFU, 1, 0x1000, 0x100, 0}, 0, 3900, 64},
};

TEST(RateSigma, CalibrationItemsGiveTheirClosedForm) {
  for (const item_sigma_case& c : kItemCases) {
    SCOPED_TRACE(c.what);
    const klreport::of_s ofs{};
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, "7.09", 0);
    a.rate_scale = c.rate_scale;
    a.adjust = c.adjust;
    a.cds[0].items[0] = c.item;
    a.cds[0].count = 1;
    const double n = static_cast<double>(c.pulses);
    const double per_pulse = static_cast<double>(c.rate_scale) / c.length;
    const double x = n * per_pulse;
    const double h = 0.5 * std::sqrt(n) * per_pulse;
    const double slope = c.item.slope / (c.item.shift16 != 0 ? 65536.0 : 256.0);
    const auto rate = [&](double at) { return c.item.gain * at / (c.item.base - slope * at) * (1 + c.adjust / 64.0); };
    const double expected = rate(x + h) - rate(x - h);
    const float sigma = klreport::convert_dr_sigma(a, c.pulses, c.length);
    EXPECT_NEAR(sigma, expected, expected * 1e-6);
    const double naive = klreport::convert_dr(a, c.pulses, c.length) / std::sqrt(n);
    if (c.item.slope != 0) {
      EXPECT_GT(sigma, 1.01 * naive);
    }
  }
}

// The conversion of the row itself decides which item or segment: the one
// its rounded rate falls in, even when the spread reaches the next.
TEST(RateSigma, TheRowsOwnItemConvertsItsSpread) {
  const klreport::of_s ofs{};
  klreport::analysis_s a;
  klreport_test::reset_analysis(a, &ofs, "7.09", 0);
  a.cds[0].items[0] = {100, 1, 256, 0, 0};
  a.cds[0].items[1] = {0xFFFFFFFFU, 5, 256, 0, 0};
  a.cds[0].count = 2;
  EXPECT_NEAR(klreport::convert_dr_sigma(a, 100, 64), 10.0 / 256, 1e-7);  // sqrt(100) x 1 / 256
  EXPECT_NEAR(klreport::convert_dr_sigma(a, 101, 64), 5 * std::sqrt(101.0) / 256, 1e-6);
}

TEST(RateSigma, RowsWithoutAnUncertainty) {
  const klreport::of_s ofs{};
  klreport::analysis_s a;
  klreport_test::reset_analysis(a, &ofs, "7.09", 0);
  EXPECT_EQ(klreport::convert_dr_sigma(a, 640, 64), -1.0F);  // no item
  a.cds[0].items[0] = {200, 1, 256, 0, 0};
  a.cds[0].count = 1;
  EXPECT_EQ(klreport::convert_dr_sigma(a, 201, 64), -1.0F);  // above every limit
  // 4096 - 3 x 1360 = 16 converts the row, but 3 x (1360 + sqrt(1360)/2)
  // is past 4096: the rate has no bound within its spread.
  a.cds[0].items[0] = {0xFFFFFFFFU, 1, 4096, 0x300, 0};
  EXPECT_GT(klreport::convert_dr(a, 1360, 64), 0.0F);
  EXPECT_EQ(klreport::convert_dr_sigma(a, 1360, 64), -1.0F);
  EXPECT_GT(klreport::convert_dr_sigma(a, 1300, 64), 0.0F);
}

// A row of no pulses is not a rate known to be 0: it gets the spread of
// one pulse, with the tables and with the items.
TEST(RateSigma, NoPulsesGetTheSpreadOfOne) {
  const klreport::of_s ofs = klreport_test::tube_recorder();
  klreport::analysis_s a;
  klreport_test::reset_analysis(a, &ofs, "6.01", 0);
  klreport::select_nscd(a);
  EXPECT_NEAR(klreport::convert_dr_sigma(a, 0, 60), 4442.0 * 64 / 60 / 655360, 1e-9);
  EXPECT_EQ(klreport::convert_dr_sigma(a, 0, 60), klreport::convert_dr_sigma(a, 1, 60));
  klreport_test::reset_analysis(a, &ofs, "7.09", 0);
  a.cds[0].items[0] = {0xFFFFFFFFU, 1, 256, 0, 0};
  a.cds[0].count = 1;
  EXPECT_NEAR(klreport::convert_dr_sigma(a, 0, 64), 1.0 / 256, 1e-9);
}

}  // namespace

namespace {

// A row asking for both takes them from one conversion: the rate is the
// row's own rate and the uncertainty the one asked for alone, on every
// item, past every limit and at the pole, as on the tables.
TEST(RateSigma, RateAndUncertaintyTogetherAreEachAlone) {
  const struct {
    const char* fw;
    klreport::cdi_s item;  // unused on the tables
    std::uint64_t pulses;
    std::uint32_t length;
  } cases[] = {
      {"6.01", {}, 0, 60},
      {"6.01", {}, 4000, 64},
      {"5.34", {}, 4909, 3600},
      {"7.09", {0xFFFFFFFFU, 3, 0x1000, 0x100, 0}, 2048, 64},
      {"7.09", {0xFFFFFFFFU, 40, 0x8000, 0x4000, 1}, 500, 60},
      {"7.09", {200, 1, 256, 0, 0}, 201, 64},                  // above every limit
      {"7.09", {0xFFFFFFFFU, 1, 4096, 0x300, 0}, 1360, 64},    // the spread past the pole
      {"7.09", {0xFFFFFFFFU, 1, 0x1800, 0x300, 0}, 2048, 64},  // the row's denominator 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fw) + " N " + std::to_string(c.pulses));
    const klreport::of_s ofs = klreport_test::tube_recorder();
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, c.fw, 0);
    if (a.fw < klreport::fw::kCalibrationData) klreport::select_nscd(a);
    a.cds[0].items[0] = c.item;
    a.cds[0].count = 1;
    float sigma = 0;
    const float rate = klreport::convert_dr_and_sigma(a, c.pulses, c.length, &sigma);
    EXPECT_EQ(rate, klreport::convert_dr(a, c.pulses, c.length));
    EXPECT_EQ(sigma, klreport::convert_dr_sigma(a, c.pulses, c.length));
  }
}

}  // namespace
