// The chi-square tails and quantiles against closed forms and printed
// tables.
#include "formats/chi_square.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// P(1, x) = 1 - e^-x and P(1/2, x) = erf(sqrt x), over both expansions
// (the series below a + 1, the fraction above) and deep in each tail.
TEST(ChiSquare, IncompleteGammaMeetsItsClosedForms) {
  for (const double x : {1e-8, 0.01, 0.5, 1.0, 1.49, 1.51, 3.0, 10.0, 30.0, 300.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(klreport::gamma_p(1.0, x), -std::expm1(-x), 1e-14);
    EXPECT_NEAR(klreport::gamma_q(1.0, x) / std::exp(-x), 1.0, 1e-12);
    EXPECT_NEAR(klreport::gamma_p(0.5, x), std::erf(std::sqrt(x)), 1e-14);
    if (x < 30) {
      EXPECT_NEAR(klreport::gamma_q(0.5, x) / std::erfc(std::sqrt(x)), 1.0, 1e-11);
    }
  }
  EXPECT_EQ(klreport::gamma_p(3.0, 0.0), 0.0);
  EXPECT_EQ(klreport::gamma_q(3.0, 0.0), 1.0);
}

// Two degrees of freedom: x = -2 ln(1 - p) below and -2 ln(q) above,
// exactly, to the tails the check uses for a log of a thousand windows.
TEST(ChiSquare, TwoDegreesOfFreedomInverseExactly) {
  for (const double p : {0.5, 0.05, 1e-3, 5e-7, 1e-9}) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(klreport::chi_square_lower_quantile(p, 2) / (-2 * std::log1p(-p)), 1.0, 1e-9);
    EXPECT_NEAR(klreport::chi_square_upper_quantile(p, 2) / (-2 * std::log(p)), 1.0, 1e-9);
  }
}

// Printed table values (three or more decimals) for the degrees of freedom
// of short and full windows.
TEST(ChiSquare, QuantilesMatchTheTables) {
  const struct {
    double k;
    double p;      // chance below
    double x;      // the table's quantile
    double error;  // half its last digit
  } cases[] = {
      {1, 0.95, 3.841458820694124, 1e-9}, {1, 0.05, 0.003932140000019522, 1e-12},
      {10, 0.975, 20.483177350807, 1e-6}, {10, 0.025, 3.246972780236841, 1e-6},
      {29, 0.999, 58.301, 5e-4},          {29, 0.001, 10.986, 5e-4},
      {30, 0.99, 50.892, 5e-4},           {30, 0.01, 14.953, 5e-4},
      {100, 0.999, 149.449, 5e-4},        {100, 0.001, 61.918, 5e-4},
      {199, 0.5, 198.334, 5e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " p " << c.p);
    const double x =
        c.p < 0.5 ? klreport::chi_square_lower_quantile(c.p, c.k) : klreport::chi_square_upper_quantile(1 - c.p, c.k);
    EXPECT_NEAR(x, c.x, c.error);
    EXPECT_NEAR(klreport::chi_square_below(x, c.k), c.p, 1e-9);
  }
}

}  // namespace
