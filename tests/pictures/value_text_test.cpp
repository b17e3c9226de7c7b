// The page's rate with its uncertainty: three figures, or those the
// uncertainty supports, the uncertainty to the same place, and the same text
// from integer digits as from log10, pow and the fixed notation.
#include "pictures/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/comma_locale.h"

namespace {

std::string fast(double v, double sigma) {
  char text[klreport::kValueTextCapacity];
  return std::string(text, klreport::put_value_text(text, v, sigma));
}

std::string by_libm(double v, double sigma) {
  char text[klreport::kValueTextCapacity];
  return std::string(text, klreport::put_value_text_by_libm(text, v, sigma));
}

TEST(ValueText, FiguresAndUncertainty) {
  const klreport_test::numeric_locale_guard guard;
  klreport_test::use_comma_locale();  // the text must not take the locale's comma
  const struct {
    double v;
    double sigma;
    const char* text;
  } cases[] = {
      {0.102345, 0.0098, "0.102 \xC2\xB1 0.010"},
      {0.440969, 0.00094, "0.441 \xC2\xB1 0.001"},
      // Sigma's second figure coarser than the value's third.
      {0.0523, 0.031, "0.052 \xC2\xB1 0.031"},
      // ... but never beyond the value's first figure.
      {0.0123, 5.0, "0.01 \xC2\xB1 5.00"},
      // An uncertainty below half the last place reads as less than it.
      {0.5, 0.0001, "0.500 \xC2\xB1 &lt;0.001"},
      {1234567, 150, "1230000 \xC2\xB1 &lt;10000"},
      {100, 12, "100 \xC2\xB1 12"},
      {45678, 1234, "45700 \xC2\xB1 1200"},
      {1.0, -1, "1.00"},
      {2.5e-7, -1, "0.000000250"},
      // Three figures that round into the next decade.
      {0.09996, -1, "0.100"},
      {999.7, -1, "1000"},
      {0.9996, 0.02, "1.00 \xC2\xB1 0.02"},
      // Halves of the last place, exact in binary, round to even.
      {10.25, -1, "10.2"},
      {10.75, -1, "10.8"},
      {1.0625, -1, "1.06"},
      {0.3, 0.0625, "0.300 \xC2\xB1 0.062"},
      // A rate of 0 shows its units, whatever its uncertainty.
      {0, -1, "0"},
      {0, 0.3, "0 \xC2\xB1 &lt;1"},
      {0, 2.6, "0 \xC2\xB1 3"},
      {-0.25, -1, "-0.250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value ") + std::to_string(c.v) + " sigma " + std::to_string(c.sigma));
    EXPECT_EQ(fast(c.v, c.sigma), c.text);
    EXPECT_EQ(by_libm(c.v, c.sigma), c.text);
  }
}

// Around each decade, where the place of the figures changes and log10 may
// round onto the decade, both ways give the same text.
TEST(ValueText, AroundTheDecades) {
  for (int k = -12; k <= 12; ++k) {
    double v = std::pow(10.0, k);
    double up = v;
    for (int i = 0; i < 40; ++i) {
      for (const double s : {-1.0, v / 40, v * 0.3, v * 7}) {
        ASSERT_EQ(fast(v, s), by_libm(v, s)) << std::hexfloat << v << " " << s;
        ASSERT_EQ(fast(up, s), by_libm(up, s)) << std::hexfloat << up << " " << s;
        ASSERT_EQ(fast(0.9995 * up, s), by_libm(0.9995 * up, s)) << std::hexfloat << up << " " << s;
      }
      v = std::nextafter(v, 0.0);
      up = std::nextafter(up, HUGE_VAL);
    }
  }
}

TEST(ValueText, DecadeAsLog10GivesIt) {
  for (const double v : {1e-300, 4.9e-7, 0.1, std::nextafter(0.1, 0.0), 1.0, std::nextafter(1.0, 0.0), 9.999, 10.0,
                         123456.0, 1e30, std::numeric_limits<double>::max()}) {
    EXPECT_EQ(klreport::decade_of(v), static_cast<int>(std::floor(std::log10(v)))) << std::hexfloat << v;
  }
  EXPECT_EQ(klreport::decade_of(0.25), -1);
  EXPECT_EQ(klreport::decade_of(3.0F), 0);
  EXPECT_EQ(klreport::decade_of(12345.0), 4);
}

}  // namespace
