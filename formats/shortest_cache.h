// The shortest decimals a log's rows repeat. The same pulse count over the
// same interval and calibration set gives the same dose rate, and the same
// pulses a minute, so each text found is kept in a small direct-mapped
// table, by the number's bits, and a row with a number seen before copies
// its text. A run starts with an empty table: shortest_cache_reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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
// values a row: twice the places the rates alone would need. Twice as many
// again find more in a log of many distinct rates, but a new process then
// takes some fifteen page faults more to empty the table.
constexpr std::size_t kCachedFloats = 4096;
constexpr std::size_t kCachedDoubles = 512;

struct shortest_cache_s {
  float_text_s floats[kCachedFloats];
  double_text_s doubles[kCachedDoubles];
};

// Empties the table.
void shortest_cache_reset(shortest_cache_s* cache);

// The place of a number: the high bits of its bits times an odd constant,
// which spreads neighbouring values over the table.
inline std::size_t place_of(std::uint32_t bits) { return (bits * 0x9E3779B1U) >> (32 - 12); }
inline std::size_t place_of(std::uint64_t bits) {
  const auto folded = static_cast<std::uint32_t>(bits ^ (bits >> 32));
  return (folded * 0x9E3779B1U) >> (32 - 9);
}
static_assert(kCachedFloats == 1U << 12 && kCachedDoubles == 1U << 9, "the places cover the table");

// A number not in its place: put_shortest, and the text kept there.
char* put_shortest_missed(float_text_s& e, std::uint32_t bits, char* o, float v);
char* put_shortest_missed(double_text_s& e, std::uint64_t bits, char* o, double v);

// put_shortest with ".0" after a whole number ("12.0"), so that a reader of
// a column types it as a real number on every log; a text with an exponent
// ("1e-05") reads as one already. `o` has kNumberCapacity + 2 bytes of room.
char* put_real(char* o, float v);
char* put_real(char* o, double v);
// A number not in its place: put_real, and the text kept there. A table
// keeps the texts of one writer only, put_shortest's or put_real's, for the
// run it was emptied for.
char* put_real_missed(float_text_s& e, std::uint32_t bits, char* o, float v);
char* put_real_missed(double_text_s& e, std::uint64_t bits, char* o, double v);

// put_shortest of a finite `v` > 0 through the table; `o` has
// kNumberCapacity bytes of room. Returns the end. A number found takes a
// fixed-size copy of its slot where the row is written: no call, and no
// registers saved for the search that the others take.
inline char* put_shortest_cached(shortest_cache_s* cache, char* o, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  float_text_s& e = cache->floats[place_of(bits)];
  if (e.bits != bits) return put_shortest_missed(e, bits, o, v);
  std::memcpy(o, e.text, sizeof e.text);
  return o + e.length;
}

inline char* put_shortest_cached(shortest_cache_s* cache, char* o, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  double_text_s& e = cache->doubles[place_of(bits)];
  if (e.bits != bits) return put_shortest_missed(e, bits, o, v);
  std::memcpy(o, e.text, sizeof e.text);
  return o + e.length;
}

// put_real of a finite `v` > 0 through the table, as put_shortest_cached.
inline char* put_real_cached(shortest_cache_s* cache, char* o, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  float_text_s& e = cache->floats[place_of(bits)];
  if (e.bits != bits) return put_real_missed(e, bits, o, v);
  std::memcpy(o, e.text, sizeof e.text);
  return o + e.length;
}

inline char* put_real_cached(shortest_cache_s* cache, char* o, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  double_text_s& e = cache->doubles[place_of(bits)];
  if (e.bits != bits) return put_real_missed(e, bits, o, v);
  std::memcpy(o, e.text, sizeof e.text);
  return o + e.length;
}

}  // namespace klreport
