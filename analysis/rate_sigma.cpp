// The rate conversion grows faster than the count rate: a table factor rises
// with the rate, and a calibration item's denominator falls as the rate
// rises. So the spread of a rate is not sqrt(N)/N of it; it is found by
// converting the ends of the pulses' own spread with the conversion that
// gave the row its rate.
#include "analysis/rate_sigma.h"

#include <cmath>

#include "analysis/dose_rate.h"
#include "analysis/firmware.h"

namespace klreport {
namespace {

// A segment's rate (step (x - start) + base) x / 655360 is a parabola in
// x, so its difference over x +- h is exactly its slope at x times 2h.
double segment_spread(const nscds_s& seg, double start, double x, double h) {
  const double step = static_cast<double>(seg.fac_step);
  return (2.0 * step * x - step * start + static_cast<double>(seg.fac_base)) * 2.0 * h / kTableDivisor;
}

// An item's rate g x / (b - c x) (1 + adjust / 64), c the slope over 2^8 or
// 2^16, differs over x +- h by 2 g b h (1 + adjust / 64) / ((b - c (x + h))
// (b - c (x - h))); -1 when the upper end is past the pole.
double item_spread(const cdi_s& item, std::int8_t adjust, double x, double h) {
  // Times 2^-16 or 2^-8: exact, as the division by that power of two is, and
  // no division.
  const double c = static_cast<double>(item.slope) * (item.shift16 != 0 ? 1.0 / 65536.0 : 1.0 / 256.0);
  const double base = static_cast<double>(item.base);
  const double high = base - c * (x + h);
  if (high <= 0) return -1.0;
  const double spread = 2.0 * item.gain * base * h / (high * (base - c * (x - h)));
  return std::fabs(spread * (1.0 + adjust * kAdjustStep));
}

// The pulses' spread about their count, in normalised rate: x +- h.
struct spread_s {
  double x, h;
};

spread_s spread_of(std::uint64_t pulses, double per_pulse) {
  const double n = pulses == 0 ? 1.0 : static_cast<double>(pulses);
  return {n * per_pulse, 0.5 * std::sqrt(n) * per_pulse};
}

}  // namespace

float dose_rate_and_sigma_of(const analysis_s& a, std::uint64_t r, std::uint64_t pulses, double per_pulse,
                             float* sigma) {
  const spread_s p = spread_of(pulses, per_pulse);
  if (a.fw < fw::kCalibrationData) {
    std::uint32_t start = 0;
    const nscds_s* seg = segment_of(a.table, r, &start);
    *sigma = static_cast<float>(segment_spread(*seg, static_cast<double>(start), p.x, p.h));
    return rate_on_segment(*seg, start, r);
  }
  const cdi_s* item = item_of(*a.current_cds, r);
  if (item == nullptr) {
    *sigma = -1.0F;
    return -1.0F;  // no item covers this rate
  }
  *sigma = static_cast<float>(item_spread(*item, a.adjust, p.x, p.h));
  return rate_on_item(*item, a.adjust, r);
}

float convert_dr_and_sigma(const analysis_s& a, std::uint64_t pulses, std::uint32_t length, float* sigma) {
  const std::uint64_t r = scaled_pulses(a, pulses, length) / length;
  const double per_pulse = static_cast<double>(a.rate_scale) / static_cast<double>(length);
  return dose_rate_and_sigma_of(a, r, pulses, per_pulse, sigma);
}

float convert_dr_sigma(const analysis_s& a, std::uint64_t pulses, std::uint32_t length) {
  float sigma = 0;
  convert_dr_and_sigma(a, pulses, length, &sigma);
  return sigma;
}

}  // namespace klreport
