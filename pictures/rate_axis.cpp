#include "pictures/rate_axis.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "pictures/value_text.h"
#include "report/decimal.h"

namespace klreport {
namespace {

// More than two decades between the smallest and the largest rate.
constexpr double kLogRatio = 100.0;
// A linear axis has at most this many intervals and room above the largest
// rate for its label.
constexpr int kMaxLinearIntervals = 6;
constexpr double kHeadroom = 1.1;
// Labelled decades of a log axis; decades that print as plain decimals.
constexpr int kMaxLabelledDecades = 8;
constexpr int kPlainDecadeLow = -4;
constexpr int kPlainDecadeHigh = 5;
// Rates below this many times the lowest decade would run along the foot.
constexpr double kFootRoom = 2;
// Up to this many decades, 2 and 5 times each decade are marked too.
constexpr int kMinorTickDecades = 4;

double power_of_ten(int k) {
  double p = 1.0;
  for (int i = 0; i < k; ++i) p *= 10.0;
  for (int i = 0; i > k; --i) p /= 10.0;
  return p;
}

void add_tick(rate_axis_s* axis, double value, bool labelled) {
  if (axis->count == kMaxRateTicks) return;
  rate_tick_s& tick = axis->ticks[axis->count++];
  tick.value = value;
  tick.labelled = labelled;
  tick.label[0] = '\0';
  tick.exponent[0] = '\0';
}

// "0.001", "1", "1000", or "10" with the exponent written apart.
void label_decade(rate_tick_s* tick, int k) {
  char* o = tick->label;
  if (k < kPlainDecadeLow || k > kPlainDecadeHigh) {
    std::memcpy(o, "10", 3);
    char* e = tick->exponent;
    if (k < 0) *e++ = '-';
    e = put_decimal(e, static_cast<std::uint64_t>(k < 0 ? -k : k));
    *e = '\0';
    return;
  }
  if (k < 0) {
    *o++ = '0';
    *o++ = '.';
    for (int i = -1; i > k; --i) *o++ = '0';
    *o++ = '1';
  } else {
    *o++ = '1';
    for (int i = 0; i < k; ++i) *o++ = '0';
  }
  *o = '\0';
}

rate_axis_s log_axis(float min_positive, float max) {
  rate_axis_s axis{};
  axis.log = true;
  axis.decade_low = decade_of(min_positive);
  // A curve that keeps to the foot of its lowest decade gets one more below.
  if (min_positive < kFootRoom * power_of_ten(axis.decade_low)) --axis.decade_low;
  axis.decade_high = decade_of(max);
  if (power_of_ten(axis.decade_high) < max) ++axis.decade_high;
  int decades = axis.decade_high - axis.decade_low;
  const int every = (decades + kMaxLabelledDecades - 1) / kMaxLabelledDecades;
  // The top is labelled too: the axis reaches the next labelled decade.
  decades = (decades + every - 1) / every * every;
  axis.decade_high = axis.decade_low + decades;
  axis.low = power_of_ten(axis.decade_low);
  axis.high = power_of_ten(axis.decade_high);
  for (int k = axis.decade_low; k <= axis.decade_high; ++k) {
    if ((k - axis.decade_low) % every == 0) {
      add_tick(&axis, power_of_ten(k), true);
      label_decade(&axis.ticks[axis.count - 1], k);
    }
    if (decades <= kMinorTickDecades && k < axis.decade_high) {
      add_tick(&axis, 2 * power_of_ten(k), false);
      add_tick(&axis, 5 * power_of_ten(k), false);
    }
  }
  return axis;
}

rate_axis_s linear_axis(float max) {
  rate_axis_s axis{};
  const double top = max > 0 ? max * kHeadroom : 1.0;
  const int e0 = decade_of(top / kMaxLinearIntervals);
  double step = 0;
  int intervals = 0;
  for (int e = e0; step == 0 && e <= e0 + 1; ++e) {
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
      const double candidate = m * power_of_ten(e);
      const double n = std::ceil(top / candidate);
      if (n <= kMaxLinearIntervals) {
        step = candidate;
        intervals = static_cast<int>(n);
        break;
      }
    }
  }
  axis.high = step * intervals;
  for (int i = 0; i <= intervals; ++i) {
    add_tick(&axis, step * i, true);
    format_significant(axis.ticks[axis.count - 1].label, step * i, 6);
  }
  return axis;
}

// 10^k for 0 <= k <= 22, the powers a double holds exactly: the products
// of power_of_ten, from a table.
double whole_power_of_ten(int k) {
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return k < static_cast<int>(sizeof kPowers / sizeof kPowers[0]) ? kPowers[k] : power_of_ten(k);
}

// llround of 0 <= x < 2^63, halves away from zero: the whole part and the
// fraction, both exact, without the C library's call.
std::uint64_t round_half_up(double x) {
  const auto whole = static_cast<std::uint64_t>(x);
  return whole + static_cast<std::uint64_t>(x - static_cast<double>(whole) >= 0.5);
}

// Digits of `scaled` with a point before its last `decimals`, trailing zeros
// of the fraction and a bare point dropped: the zeros taken off the integer
// first, the digits then written where they end up.
char* put_scaled(char* o, std::uint64_t scaled, int decimals) {
  auto places = static_cast<std::size_t>(decimals);
  while (places > 0 && scaled % 10 == 0) {
    scaled /= 10;
    --places;
  }
  const std::size_t n = digit_count(scaled);
  if (places >= n) {
    *o++ = '0';
    *o++ = '.';
    // At most five zeros from 10^-6 on, written as eight at once.
    std::memcpy(o, "00000000", 8);
    o += places - n;
    put_digits(o, scaled, n);
    return o + n;
  }
  put_digits(o, scaled, n);
  if (places == 0) return o + n;
  const std::size_t whole = n - places;
  std::memmove(o + whole + 1, o + whole, places);
  o[whole] = '.';
  return o + n + 1;
}

}  // namespace

rate_axis_s rate_axis(float min_positive, float max) {
  if (min_positive > 0 && max / static_cast<double>(min_positive) > kLogRatio) return log_axis(min_positive, max);
  return linear_axis(max);
}

rate_axis_s rate_axis(float min_positive, float max, bool towering) {
  if (towering && min_positive > 0 && max > min_positive) return log_axis(min_positive, max);
  return rate_axis(min_positive, max);
}

double rate_fraction(const rate_axis_s& axis, float rate) {
  double f = 0;
  if (axis.log) {
    if (!(rate > 0)) return 0;
    f = (std::log10(static_cast<double>(rate)) - axis.decade_low) / (axis.decade_high - axis.decade_low);
  } else {
    f = rate / axis.high;
  }
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

std::size_t format_significant(char* out, double value, int digits) {
  char* o = out;
  if (value < 0) {
    *o++ = '-';
    value = -value;
  }
  if (!(value > 0) || !std::isfinite(value)) {
    *o++ = '0';
    *o = '\0';
    return static_cast<std::size_t>(o - out);
  }
  const int e = decade_of(value);
  if (e < -6 || e >= 15) {
    // The mantissa with its digits, then the decade.
    const std::size_t n = format_significant(o, value / power_of_ten(e), digits);
    o += n;
    *o++ = 'e';
    if (e < 0) *o++ = '-';
    o = put_decimal(o, static_cast<std::uint64_t>(e < 0 ? -e : e));
    *o = '\0';
    return static_cast<std::size_t>(o - out);
  }
  const int decimals = digits - 1 - e > 0 ? digits - 1 - e : 0;
  const auto scaled = round_half_up(value * whole_power_of_ten(decimals));
  o = put_scaled(o, scaled, decimals);
  *o = '\0';
  return static_cast<std::size_t>(o - out);
}

}  // namespace klreport
