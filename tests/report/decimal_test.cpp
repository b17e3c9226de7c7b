// Dose-rate text: format_fixed6 must print exactly what "%f" prints in the C
// locale for every float, and a report keeps "." as its decimal separator
// whatever the process locale.
#include "report/decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report/output.h"
#include "report/writers.h"
#include "support/comma_locale.h"
#include "support/report_state.h"
#include "support/test_state.h"

namespace {

float from_bits(std::uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// "%f" in the C locale, with glibc's text for a NaN on every C library: the
// sign of a NaN is printed ("-nan").
std::string c_locale_f(float f) {
  if (std::isnan(f)) return std::signbit(f) ? "-nan" : "nan";
  char text[512];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(f));
  return text;
}

// Runs with LC_NUMERIC at "C" and restores what was set before.
class FormatFixed6 : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "C"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_NUMERIC, saved_.c_str()); }

  // Compares one value; returns false on a mismatch so sweeps can stop early.
  static bool same_as_printf(float f) {
    char out[klreport::kDecimalCapacity];
    const std::size_t n = klreport::format_fixed6(out, f);
    const std::string expected = c_locale_f(f);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(std::string(out), expected) << "bits 0x" << std::hex << bits;
    EXPECT_EQ(n, expected.size()) << "bits 0x" << std::hex << bits;
    return std::string(out) == expected && n == expected.size();
  }

 private:
  std::string saved_;
};

TEST_F(FormatFixed6, BoundaryValues) {
  const float values[] = {
      0.0F,
      -0.0F,
      from_bits(1),           // smallest subnormal
      from_bits(2),           //
      from_bits(0x007FFFFF),  // largest subnormal
      FLT_MIN,
      0.0000005F,  // just around half a micro
      std::nextafter(0.0000005F, 0.0F),
      std::nextafter(0.0000005F, 1.0F),
      0.0000015F,
      0.1F,
      0.123456F,
      0.9999995F,
      std::nextafter(0.9999995F, 2.0F),
      1.0F,
      1234.5F,
      12345.678F,
      8388608.0F,     // 2^23
      4294967296.0F,  // 2^32: from here on through the integer text
      std::nextafter(4294967296.0F, 0.0F),
      16777216.0F,       // 2^24
      8796093022208.0F,  // 2^43
      std::nextafter(8796093022208.0F, 0.0F),
      std::nextafter(8796093022208.0F, FLT_MAX),
      17592186044416.0F,  // 2^44
      std::nextafter(17592186044416.0F, 0.0F),
      9223372036854775808.0F,   // 2^63
      18446744073709551616.0F,  // 2^64
      std::nextafter(18446744073709551616.0F, 0.0F),
      FLT_MAX,
      -FLT_MAX,
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
      -std::numeric_limits<float>::quiet_NaN(),
  };
  for (const float f : values) same_as_printf(f);
}

// The cases a formatter gets wrong first, with the text written out, so that
// they hold also where the C library's "%f" is not the reference: ties at the
// sixth decimal (a calibrated rate Q/65536 with Q = 512 (mod 1024) is one), a
// carry through every digit, the largest non-integer, the last float of the
// scaled path and the first after it, the largest rate a calibration item can
// give, and subnormals.
TEST(FormatFixed6Text, HardCases) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0x1p-7F, "0.007812"},                      // 512/65536: tie, 2 stays
      {0x1.8p-6F, "0.023438"},                    // 1536/65536: tie, 7 goes up
      {0x1.4p-5F, "0.039062"},                    // 2560/65536: tie, 2 stays
      {0x1.ff8p+2F, "7.992188"},                  // 7.9921875: tie, 7 goes up
      {0x1.00018p+10F, "1024.023438"},            // 1024.0234375
      {0x1.0c6f7ap-21F, "0.000000"},              // just below half a micro
      {0x1.0c6f7cp-21F, "0.000001"},              // just above it
      {0x1.fffffp-1F, "1.000000"},                // 0.99999952: the carry reaches the units
      {0x1.3ffffep+3F, "9.999999"},               // the float below 10
      {0x1.fffffep+22F, "8388607.500000"},        // the largest float with a fraction
      {0x1.fffffep+31F, "4294967040.000000"},     // the largest below 2^32
      {0x1p+32F, "4294967296.000000"},            //
      {0x1.fffep+47F, "281470681743360.000000"},  // 65535 * 65536 * (2^32 - 1) / 2^16, the largest item rate
      {0x1p-149F, "0.000000"},                    // the smallest subnormal
      {-0x1p-7F, "-0.007812"},                    //
      {-0.0F, "-0.000000"},                       //
  };
  for (const auto& c : cases) {
    char out[klreport::kDecimalCapacity];
    const std::size_t n = klreport::format_fixed6(out, c.value);
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(n, std::strlen(c.text)) << c.text;
  }
}

// Every power of two and both of its neighbours, positive and negative: the
// exponent boundaries where the scaled mantissa changes its shift.
TEST_F(FormatFixed6, PowersOfTwoAndTheirNeighbours) {
  for (int e = -149; e <= 127; ++e) {
    const float p = std::ldexp(1.0F, e);
    for (const float f : {p, std::nextafter(p, 0.0F), std::nextafter(p, FLT_MAX)}) {
      if (!same_as_printf(f) || !same_as_printf(-f)) return;
    }
  }
}

// Exact ties at the sixth decimal are the odd multiples of 1/128 (x.xxxxxx5
// with nothing after it): "%f" rounds them half to even. Their neighbours
// must round away from the tie.
TEST_F(FormatFixed6, TiesAtTheSixthDecimal) {
  // Every tie below 1024, then a spread of them up to 2^17, where floats
  // stop having a 1/128 step.
  for (std::uint32_t j = 1; j < (1U << 24); j += j < (1U << 17) ? 2 : 2 * 61) {
    const float tie = static_cast<float>(j) / 128.0F;
    for (const float f : {tie, std::nextafter(tie, 0.0F), std::nextafter(tie, FLT_MAX)}) {
      if (!same_as_printf(f)) return;
    }
  }
}

// Random bit patterns over the whole float range, and random values in the
// range real dose rates take.
TEST_F(FormatFixed6, RandomBitPatterns) {
  std::mt19937 rng(20240229U);
  std::uniform_int_distribution<std::uint32_t> any_bits;
  std::uniform_int_distribution<std::uint32_t> rate_bits(0x30000000U, 0x4A000000U);  // about 5e-10 .. 2e6
  for (int i = 0; i < 300000; ++i) {
    if (!same_as_printf(from_bits(any_bits(rng))) || !same_as_printf(from_bits(rate_bits(rng)))) return;
  }
}

class DoseRateText : public klreport_test::keeps_report_state<> {};

TEST_F(DoseRateText, KeepsThePointInACommaLocale) {
  const klreport_test::numeric_locale_guard guard;
  const char* locale = klreport_test::use_comma_locale();
  if (locale == nullptr) GTEST_SKIP() << "no locale with a comma decimal separator can be made";
  // The locale is really in effect: printf itself now writes a comma.
  char probe[32];
  std::snprintf(probe, sizeof probe, "%f", 0.5);
  EXPECT_STREQ(probe, "0,500000") << locale;

  char out[klreport::kDecimalCapacity];
  klreport::format_fixed6(out, 0.123456F);
  EXPECT_STREQ(out, "0.123456");
  klreport::format_fixed6(out, 1e20F);
  EXPECT_STREQ(out, "100000002004087734272.000000");

  klreport_test::test_state().TmpOutIndex = 0;
  for (const std::int32_t type : {klreport::kReportCsv, klreport::kReportText}) {
    klreport_test::test_state().TmpOutReportType = type;
    klreport::out_dr(klreport_test::test_state(), 2.5F);
  }
  EXPECT_EQ(std::string(klreport_test::test_state().cTmpOutArr, klreport_test::test_state().TmpOutIndex),
            "2.500000;\r\n, dH/dt =    2.500000 uSv/h\r\n");
}

}  // namespace
