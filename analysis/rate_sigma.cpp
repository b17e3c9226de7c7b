// The rate conversion grows faster than the count rate: a table factor rises
// with the rate, and a calibration item's denominator falls as the rate
// rises. So the spread of a rate is not sqrt(N)/N of it; it is found by
// converting the ends of the pulses' own spread with the conversion that
// gave the row its rate.
#include "analysis/rate_sigma.h"

#include <cmath>

#include "analysis/firmware.h"

namespace klreport {
namespace {

constexpr double kTableDivisor = 655360.0;  // 64 x 10240, as in the conversion itself
constexpr double kAdjustStep = 1.0 / 64.0;

// The segment the rounded normalised rate `r` falls in, and where it starts.
const nscds_s* segment_of(const nscds_s* seg, std::uint64_t r, double* start) {
  std::uint32_t from = 0;
  while (seg->rate_end != 0 && r >= seg->rate_end) {
    from = seg->rate_end;
    ++seg;
  }
  *start = static_cast<double>(from);
  return seg;
}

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

const cdi_s* item_of(const cdi_set_s& set, std::uint64_t r) {
  for (std::uint8_t i = 0; i < set.count; ++i) {
    if (set.items[i].limit >= r) return &set.items[i];
  }
  return nullptr;
}

}  // namespace

float convert_dr_sigma(const analysis_s& a, std::uint64_t pulses, std::uint32_t length) {
  const std::uint64_t r = (a.rate_scale * pulses + length / 2) / length;
  const double n = pulses == 0 ? 1.0 : static_cast<double>(pulses);
  const double per_pulse = static_cast<double>(a.rate_scale) / static_cast<double>(length);
  const double x = n * per_pulse;
  const double h = 0.5 * std::sqrt(n) * per_pulse;
  if (a.fw < fw::kCalibrationData) {
    double start = 0;
    const nscds_s* seg = segment_of(a.table, r, &start);
    return static_cast<float>(segment_spread(*seg, start, x, h));
  }
  const cdi_s* item = item_of(*a.current_cds, r);
  return item == nullptr ? -1.0F : static_cast<float>(item_spread(*item, a.adjust, x, h));
}

}  // namespace klreport
