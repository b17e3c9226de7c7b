// The dose-rate conversion prepared for the rows of one record walk.
//
// convert_dr divides twice per row: the pulses by the row's length, and the
// item's numerator by its denominator, after a search of the items. Within
// one logging interval and calibration set the rate depends on the pulses
// alone, and background rows repeat a few dozen pulse counts: the rates of
// small counts are kept, and most rows take theirs without a division or a
// search. The results are those of convert_dr, bit for bit.
#pragma once

#include <cstdint>

#include "analysis/klprotparse.h"

namespace klreport {

// Rates already converted in the kept interval and set, by the row's pulses.
constexpr std::uint32_t kKeptRates = 128;

struct kept_rate_s {
  std::uint32_t generation;  // the conversion's generation it was made in
  float rate;
};

struct row_conversion_s {
  const analysis_s* a;
  std::uint32_t length;          // the kept interval; 0: none yet
  const cdi_set_s* kept_set;     // a.current_cds of the kept rates
  std::uint32_t generation;      // one more for every new interval or set
  kept_rate_s kept[kKeptRates];  // by pulses
};

// Starts the conversion of a walk over `a`, with no rate kept; it follows
// a.current_cds.
void prepare_row_conversion(row_conversion_s& c, const analysis_s& a);

// convert_dr(*c.a, pulses, length).
float convert_row_dr(row_conversion_s& c, std::uint64_t pulses, std::uint32_t length);

}  // namespace klreport
