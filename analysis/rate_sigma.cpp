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

double by_segment(const nscds_s& seg, double start, double x) {
  const double factor = static_cast<double>(seg.fac_step) * (x - start) + static_cast<double>(seg.fac_base);
  return factor * x / kTableDivisor;
}

// The rate of item `c` at the normalised rate `x`; -1 past its pole.
double by_item(const cdi_s& c, std::int8_t adjust, double x) {
  const double shift = c.shift16 != 0 ? 65536.0 : 256.0;
  const double denominator = static_cast<double>(c.base) - static_cast<double>(c.slope) * x / shift;
  if (denominator <= 0) return -1.0;
  return static_cast<double>(c.gain) * x / denominator * (1.0 + adjust * kAdjustStep);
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
  const double low = (n - 0.5 * std::sqrt(n)) * per_pulse;
  const double high = (n + 0.5 * std::sqrt(n)) * per_pulse;
  if (a.fw < fw::kCalibrationData) {
    double start = 0;
    const nscds_s* seg = segment_of(a.table, r, &start);
    return static_cast<float>(by_segment(*seg, start, high) - by_segment(*seg, start, low));
  }
  const cdi_s* item = item_of(*a.current_cds, r);
  if (item == nullptr) return -1.0F;
  const double top = by_item(*item, a.adjust, high);
  const double bottom = by_item(*item, a.adjust, low);
  if (top < 0 || bottom < 0) return -1.0F;
  return static_cast<float>(std::fabs(top - bottom));
}

}  // namespace klreport
