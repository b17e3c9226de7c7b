// The steps of the dose-rate conversion, shared by the rate and its counting
// uncertainty so that a row asking for both rounds its rate and finds its
// table segment or calibration item once.
#pragma once

#include <cstdint>

#include "analysis/klprotparse.h"

namespace klreport {

// The normalised rate's numerator: pulses per second in units of
// 1/rate_scale, times the length, plus half the length to round.
inline std::uint64_t scaled_pulses(const analysis_s& a, std::uint64_t pulses, std::uint32_t length) {
  return a.rate_scale * pulses + length / 2;
}

// The built-in table's segment the rounded normalised rate `r` falls in,
// and where it starts.
inline const nscds_s* segment_of(const nscds_s* seg, std::uint64_t r, std::uint32_t* start) {
  std::uint32_t from = 0;
  while (seg->rate_end != 0 && r >= seg->rate_end) {
    from = seg->rate_end;
    ++seg;
  }
  *start = from;
  return seg;
}

// The first calibration item that covers `r`; null where none does.
inline const cdi_s* item_of(const cdi_set_s& set, std::uint64_t r) {
  for (std::uint8_t i = 0; i < set.count; ++i) {
    if (set.items[i].limit >= r) return &set.items[i];
  }
  return nullptr;
}

// Table method: factor x R / 655360 with 655360 = 64 x 10240, so that at the
// rate scale 64 a table factor is 10240 times the dose rate in uSv/h of one
// pulse per second.
constexpr double kTableDivisor = 655360.0;
// Calibration method: the quotient Q counts 2^-16 uSv/h, and each step of the
// adjust value adds 2^-6 of that rate. Both are exact in a double.
constexpr double kQuotientUnit = 1.0 / 65536.0;
constexpr double kAdjustStep = 1.0 / 64.0;

// Dose rates from the rounded normalised rate `r`, on its segment or item.
inline float rate_on_segment(const nscds_s& seg, std::uint32_t start, std::uint64_t r) {
  const std::uint32_t d = static_cast<std::uint32_t>(r) - start;
  const double factor = static_cast<double>(seg.fac_step) * static_cast<double>(static_cast<float>(d)) +
                        static_cast<double>(seg.fac_base);
  return static_cast<float>(factor * static_cast<double>(static_cast<float>(r)) / kTableDivisor);
}

inline float rate_on_item(const cdi_s& item, std::int8_t adjust, std::uint64_t r) {
  const unsigned shift = item.shift16 != 0 ? 16 : 8;
  const std::uint64_t numerator = (std::uint64_t{item.gain} * 65536U) * r;
  const auto denominator =
      static_cast<std::uint32_t>(std::uint64_t{item.base} - ((std::uint64_t{item.slope} * r) >> shift));
  if (denominator == 0) return -1.0F;  // an item that cannot convert this rate
  const std::uint64_t q = numerator / denominator;
  return static_cast<float>(static_cast<double>(q) * kQuotientUnit * (1.0 + adjust * kAdjustStep));
}

// convert_dr from the rounded normalised rate.
float dose_rate_of(const analysis_s& a, std::uint64_t r);
// The rate and, in *sigma, its counting uncertainty (as convert_dr_sigma
// gives it) from the rounded normalised rate `r` of `pulses`, with
// per_pulse the normalised rate of one pulse in the row's length.
float dose_rate_and_sigma_of(const analysis_s& a, std::uint64_t r, std::uint64_t pulses, double per_pulse,
                             float* sigma);

}  // namespace klreport
