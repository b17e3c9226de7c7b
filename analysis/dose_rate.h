// The dose-rate conversion prepared for the rows of one record walk.
//
// convert_dr divides twice per row: the pulses by the row's length, and the
// item's numerator by its denominator. The length stays the same for a whole
// logging interval, and the denominator of an item without slope for the
// whole calibration set, so both divisions become a multiplication by a
// reciprocal made once, where the divisor changes. The results are those of
// convert_dr, bit for bit.
#pragma once

#include <cstdint>

#include "analysis/klprotparse.h"

namespace klreport {

__extension__ typedef unsigned __int128 uint128_t;

// Division by a fixed 32-bit divisor d of every dividend up to `limit`
// (2^63 - 1; 0 for d = 1, which divides by itself): with 2^(l-1) < d <= 2^l
// and L = 63 + l, magic = ceil(2^L / d) < 2^64 exceeds 2^L / d by e / (d 2^L)
// with e < d. A dividend n < 2^63 then gains less than n e / (d 2^L) < 1 / d
// over n / d, which never reaches the next integer: the quotient is exact.
struct row_divisor_s {
  std::uint64_t magic;
  std::uint64_t limit;
  std::uint32_t divisor;  // 0: none yet
  std::uint8_t shift;     // L - 64
};

row_divisor_s make_row_divisor(std::uint32_t d);

inline std::uint64_t divide(const row_divisor_s& v, std::uint64_t n) {
  if (n > v.limit) return n / v.divisor;  // a wrapped product, or d = 1
  return static_cast<std::uint64_t>((uint128_t{n} * v.magic) >> 64) >> v.shift;
}

// A calibration data item with its numerator factor and, without slope, its
// fixed denominator's reciprocal.
struct row_item_s {
  std::uint64_t gain65536;
  std::uint32_t limit;
  std::uint16_t base;
  std::uint16_t slope;
  std::uint8_t shift;     // 16 or 8
  row_divisor_s by_base;  // slope 0 and base above 0 only
};

struct row_set_s {
  row_item_s items[kMaxCdis];
  std::uint8_t count;
};

// Rates already converted in the current interval and set, by the row's
// pulses. Background rows repeat a few dozen pulse counts: most rows find
// their rate here and skip both divisions and the item search.
constexpr std::uint32_t kKeptRates = 128;

struct kept_rate_s {
  std::uint32_t generation;  // the conversion's generation it was made in
  float rate;
};

struct row_conversion_s {
  const analysis_s* a;
  row_divisor_s length;          // the length of the kept interval
  row_set_s sets[2];             // a.cds prepared
  const row_set_s* set;          // the prepared kept set
  const cdi_set_s* kept_set;     // a.current_cds of the kept rates
  double adjust_factor;          // 1 + adjust / 64
  std::uint32_t generation;      // one more for every new interval or set
  kept_rate_s kept[kKeptRates];  // by pulses
};

// Prepares both calibration sets of `a`; the conversion follows a.current_cds.
void prepare_row_conversion(row_conversion_s& c, const analysis_s& a);

// convert_dr(*c.a, pulses, length).
float convert_row_dr(row_conversion_s& c, std::uint64_t pulses, std::uint32_t length);

}  // namespace klreport
