#include "formats/chi_square.h"

#include <cmath>

namespace klreport {
namespace {

constexpr int kMaxTerms = 1000;
constexpr double kEpsilon = 1e-15;
constexpr double kTiny = 1e-300;

// e^-x x^a / Gamma(a), the factor both expansions share.
double prefactor(double a, double x) { return std::exp(a * std::log(x) - x - std::lgamma(a)); }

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
