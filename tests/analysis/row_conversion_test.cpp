// The walk's dose-rate conversion with its kept rates: its rates are
// convert_dr's, bit for bit, as the interval and the calibration set change
// under it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "analysis/dose_rate.h"
#include "support/calibration_helpers.h"

namespace {

std::uint32_t bits(float f) {
  std::uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

struct walk_case {
  const char* what;
  const char* fw;
  std::uint16_t rate_scale;
  std::int8_t adjust;
  klreport::cdi_s first[3];
  std::uint8_t first_count;
  klreport::cdi_s second[1];
  std::uint8_t second_count;
};

// A slope item below a fixed one as detectors have them, an empty second
// set, a zero and a wrapping denominator, and the built-in tables.
const walk_case kWalkCases[] = {
    {"slope item then fixed",
     "7.09",
     512,
     0,
     {{5000, 3, 0x3000, 0xC000, 0}, {2000000, 1, 0x2000, 0, 0}},
     2,
     {{1000000, 2, 0x2000, 0, 0}},
     1},
    {"empty second set, adjust", "7.09", 512, -5, {{0xFFFFFFFFU, 1, 256, 0, 0}}, 1, {}, 0},
    {"zero and wrapping denominators",
     "6.9",
     512,
     64,
     {{300, 1, 0, 0, 0}, {0xFFFFFFFFU, 0xFFFF, 0, 0x100, 0}},
     2,
     {{0xFFFFFFFFU, 0xFFFF, 1, 0, 1}},
     1},
    {"built-in table", "6.01", 64, 0, {}, 0, {}, 0},
    {"single-segment table", "2.23", 64, 0, {}, 0, {}, 0},
};

TEST(RowConversion, EveryRowAsConvertDr) {
  const std::uint32_t lengths[] = {60, 60, 60, 10, 1, 3, 600, 604800, 60, 7};
  for (const walk_case& c : kWalkCases) {
    SCOPED_TRACE(c.what);
    const klreport::of_s ofs = klreport_test::tube_recorder();
    klreport::analysis_s a;
    klreport_test::reset_analysis(a, &ofs, c.fw, 0);
    if (a.fw < 6.0115) klreport::select_nscd(a);
    a.rate_scale = c.rate_scale;
    a.adjust = c.adjust;
    for (std::uint8_t i = 0; i < c.first_count; ++i) a.cds[0].items[a.cds[0].count++] = c.first[i];
    for (std::uint8_t i = 0; i < c.second_count; ++i) a.cds[1].items[a.cds[1].count++] = c.second[i];
    klreport::row_conversion_s conversion{};
    klreport::prepare_row_conversion(conversion, a);
    std::uint64_t z = 7;
    for (int row = 0; row < 60000; ++row) {
      z = z * 6364136223846793005ULL + 1442695040888963407ULL;
      const auto pick = static_cast<std::uint32_t>(z >> 33);
      // Mostly background counts, which the kept rates serve, now and then
      // one over the whole exponent range; the interval and the set change
      // between runs of rows.
      const std::uint64_t pulses = pick % 8 != 0 ? pick % 121 : std::uint64_t{pick % 2048} << (pick >> 11) % 30;
      const std::uint32_t length = lengths[(row / 97) % 10];
      a.current_cds = &a.cds[(row / 211) % 2];
      const float expected = klreport::convert_dr(a, pulses, length);
      ASSERT_EQ(bits(klreport::convert_row_dr(conversion, pulses, length)), bits(expected))
          << "row " << row << ": " << pulses << " pulses in " << length << " s";
    }
  }
}

}  // namespace
