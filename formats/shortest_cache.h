// The shortest decimals a log's rows repeat. The same pulse count over the
// same interval and calibration set gives the same dose rate, and the same
// pulses a minute, so each text found is kept in a small direct-mapped
// table, by the number's bits, and a row with a number seen before copies
// its text. A run starts with an empty table: shortest_cache_reset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klreport {

// A kept text: 15 characters hold every float's shortest decimal, 23 every
// double's.
struct float_text_s {
  std::uint32_t bits;
  std::uint8_t length;
  char text[15];
};
struct double_text_s {
  std::uint64_t bits;
  std::uint8_t length;
  char text[23];
};

// The floats are the dose rates and their uncertainties, two distinct
// values a row: twice the places the rates alone would need.
constexpr std::size_t kCachedFloats = 4096;
constexpr std::size_t kCachedDoubles = 512;

struct shortest_cache_s {
  float_text_s floats[kCachedFloats];
  double_text_s doubles[kCachedDoubles];
};

// Empties the table.
void shortest_cache_reset(shortest_cache_s* cache);

// put_shortest of a finite `v` > 0 through the table; `o` has
// kNumberCapacity bytes of room. Returns the end.
char* put_shortest_cached(shortest_cache_s* cache, char* o, float v);
char* put_shortest_cached(shortest_cache_s* cache, char* o, double v);

}  // namespace klreport
