// The plot's dose-rate axis: linear from 0, logarithmic past two decades,
// round ticks, and rates written with few digits but no locale.
#include "pictures/rate_axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/comma_locale.h"

namespace {

std::vector<std::string> labelled(const klreport::rate_axis_s& axis) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < axis.count; ++i) {
    const klreport::rate_tick_s& t = axis.ticks[i];
    if (!t.labelled) continue;
    out.push_back(t.exponent[0] == '\0' ? std::string(t.label) : std::string(t.label) + "^" + t.exponent);
  }
  return out;
}

using strings = std::vector<std::string>;

TEST(RateAxis, LogarithmicOnlyPastTwoDecades) {
  const struct {
    float min_positive;
    float max;
    bool log;
    double low;
    double high;
    strings labels;
  } cases[] = {
      {0.09F, 0.125F, false, 0, 0.15, {"0", "0.025", "0.05", "0.075", "0.1", "0.125", "0.15"}},
      // Exactly two decades stay linear.
      {0.1F, 10.0F, false, 0, 12, {"0", "2", "4", "6", "8", "10", "12"}},
      // Background and an alarm: whole decades, one more below a curve that
      // would run along the foot.
      {0.1F, 40.17F, true, 0.01, 100, {"0.01", "0.1", "1", "10", "100"}},
      {0.5F, 60.0F, true, 0.1, 100, {"0.1", "1", "10", "100"}},
      // No rate, or only zeros: 0 to 1.
      {0.0F, 0.0F, false, 0, 1, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      // Many decades: every third labelled, up to a labelled top; the far
      // ones as powers of ten.
      {3e-7F, 3e9F, true, 1e-7, 1e11, {"10^-7", "0.0001", "0.1", "100", "100000", "10^8", "10^11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.min_positive) + " .. " + std::to_string(c.max));
    const klreport::rate_axis_s axis = klreport::rate_axis(c.min_positive, c.max);
    EXPECT_EQ(axis.log, c.log);
    EXPECT_NEAR(axis.low, c.low, c.low * 1e-9);
    EXPECT_NEAR(axis.high, c.high, c.high * 1e-9);
    EXPECT_EQ(labelled(axis), c.labels);
  }
}

TEST(RateAxis, ALinearAxisLeavesRoomAboveTheLargestRate) {
  for (const float max : {0.1F, 0.37F, 1.0F, 9.99F, 40.17F, 123456.0F}) {
    const klreport::rate_axis_s axis = klreport::rate_axis(max / 50, max);
    EXPECT_GE(axis.high, max * 1.1) << max;
    EXPECT_LE(axis.count, 7U) << max;
  }
}

TEST(RateFraction, EndsOfTheAxisAndZeroOnALogAxis) {
  const klreport::rate_axis_s log = klreport::rate_axis(0.1F, 40.17F);  // 0.01 .. 100
  EXPECT_DOUBLE_EQ(klreport::rate_fraction(log, 0.01F), 0.0);
  EXPECT_NEAR(klreport::rate_fraction(log, 1.0F), 0.5, 1e-9);
  EXPECT_NEAR(klreport::rate_fraction(log, 100.0F), 1.0, 1e-9);
  EXPECT_DOUBLE_EQ(klreport::rate_fraction(log, 0.0F), 0.0);                // 0 has no logarithm: the foot
  const klreport::rate_axis_s linear = klreport::rate_axis(0.09F, 0.125F);  // 0 .. 0.15
  EXPECT_DOUBLE_EQ(klreport::rate_fraction(linear, 0.0F), 0.0);
  EXPECT_NEAR(klreport::rate_fraction(linear, 0.075F), 0.5, 1e-6);
  EXPECT_DOUBLE_EQ(klreport::rate_fraction(linear, 1e6F), 1.0);  // clipped
}

TEST(FormatSignificant, FewDigitsNoLocale) {
  const klreport_test::numeric_locale_guard guard;
  klreport_test::use_comma_locale();  // the text must not take the locale's comma
  const struct {
    double value;
    int digits;
    const char* text;
  } cases[] = {
      {40.17057, 3, "40.2"}, {0.101469, 3, "0.101"},    {7.0, 3, "7"},
      {0.0, 3, "0"},         {1234567.0, 3, "1234567"}, {0.25, 4, "0.25"},
      {9.9996, 4, "10"},     {-2.5, 2, "-2.5"},         {1.5e-7, 2, "1.5e-7"},
      {2.5e15, 2, "2.5e15"}, {0.000123, 3, "0.000123"},
  };
  for (const auto& c : cases) {
    char text[klreport::kRateLabelCapacity];
    const std::size_t n = klreport::format_significant(text, c.value, c.digits);
    EXPECT_EQ(std::string(text, n), c.text) << c.value;
  }
}

}  // namespace
