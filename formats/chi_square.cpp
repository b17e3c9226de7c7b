#include "formats/chi_square.h"

#include <cmath>

namespace klreport {
namespace {

constexpr int kMaxTerms = 1000;
constexpr double kEpsilon = 1e-15;
constexpr double kTiny = 1e-300;

// ln Gamma(a) for a > 0, by the Lanczos series (g = 7, nine terms; relative
// error near 1e-15). Not std::lgamma: it writes the process-wide signgam,
// and runs on other threads compute this at the same time.
double log_gamma(double a) {
  constexpr double kPi = 3.14159265358979323846;
  if (a < 0.5) return std::log(kPi / std::sin(kPi * a)) - log_gamma(1.0 - a);  // reflection
  constexpr double kCoefficients[] = {0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
                                      771.32342877765313,   -176.61502916214059,   12.507343278686905,
                                      -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
  const double z = a - 1.0;
  double sum = kCoefficients[0];
  for (int i = 1; i < 9; ++i) sum += kCoefficients[i] / (z + i);
  const double t = z + 7.5;
  return 0.5 * std::log(2.0 * kPi) + (z + 0.5) * std::log(t) - t + std::log(sum);
}

// e^-x x^a / Gamma(a), the factor both expansions share.
double prefactor(double a, double x) { return std::exp(a * std::log(x) - x - log_gamma(a)); }

// P(a, x) by its power series, which converges fast for x < a + 1.
double p_series(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
  }
  return sum * prefactor(a, x);
}

// Q(a, x) by its continued fraction (modified Lentz), for x >= a + 1.
double q_fraction(double a, double x) {
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxTerms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  return h * prefactor(a, x);
}

// The x that splits chi-square with k degrees of freedom where `below`(x)
// turns false, by bisection on a bracket grown from the mean.
template <typename Below>
double solve(Below below, double k) {
  double low = 0.0;
  double high = k + 10.0;
  while (below(high)) {
    low = high;
    high *= 2.0;
  }
  for (int i = 0; i < 200 && high - low > 1e-13 * high; ++i) {
    const double mid = 0.5 * (low + high);
    if (below(mid)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return 0.5 * (low + high);
}

}  // namespace

double gamma_p(double a, double x) {
  if (x <= 0) return 0.0;
  return x < a + 1.0 ? p_series(a, x) : 1.0 - q_fraction(a, x);
}

double gamma_q(double a, double x) {
  if (x <= 0) return 1.0;
  return x < a + 1.0 ? 1.0 - p_series(a, x) : q_fraction(a, x);
}

double chi_square_lower_quantile(double p, double k) {
  return solve([p, k](double x) { return chi_square_below(x, k) < p; }, k);
}

double chi_square_upper_quantile(double q, double k) {
  return solve([q, k](double x) { return chi_square_above(x, k) > q; }, k);
}

}  // namespace klreport
