// The chi-square law, for the tube-health check: its tails and its
// quantiles from the regularised incomplete gamma function.
#pragma once

namespace klreport {

// P(a, x) and Q(a, x) = 1 - P(a, x), a > 0, x >= 0, each accurate in its
// own small tail.
double gamma_p(double a, double x);
double gamma_q(double a, double x);

// The chance that chi-square with `k` degrees of freedom is below `x`, and
// above it.
inline double chi_square_below(double x, double k) { return gamma_p(0.5 * k, 0.5 * x); }
inline double chi_square_above(double x, double k) { return gamma_q(0.5 * k, 0.5 * x); }

// The x below which chi-square with `k` degrees of freedom falls with
// chance `p`, and the x above which it falls with chance `q`; 0 < p, q < 1.
double chi_square_lower_quantile(double p, double k);
double chi_square_upper_quantile(double q, double k);

}  // namespace klreport
