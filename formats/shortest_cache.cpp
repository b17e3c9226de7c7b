/*
 * Handles the misses of the number-text table. The inline lookups in the header call in here when
 * a slot holds another number; the text is then written to the output first and copied from there
 * into the slot, replacing what it held.
 */
#include "formats/shortest_cache.h"

#include <cstring>

#include "formats/shortest_decimal.h"

namespace klreport {
namespace {

// No finite number has these bits: an empty place never matches.
constexpr std::uint32_t kNoFloat = 0xFFFFFFFFU;
constexpr std::uint64_t kNoDouble = 0xFFFFFFFFFFFFFFFFULL;

// Expects a finite number: "inf" has neither a point nor an "e" and would end in ".0".
template <typename T>
char* put_real_text(char* o, T v) {
  char* end = put_shortest(o, v);
  for (const char* c = o; c < end; ++c) {
    if (*c == '.' || *c == 'e') return end;
  }
  *end++ = '.';
  *end++ = '0';
  return end;
}

template <typename Entry, typename T, typename Bits, char* (*Put)(char*, T)>
char* keep(Entry& e, Bits bits, char* o, T v) {
  char* const end = Put(o, v);
  const auto n = static_cast<std::size_t>(end - o);
  // A longer text still reaches the output, but the slot keeps its former number.
  if (n <= sizeof e.text) {
    e.bits = bits;
    e.length = static_cast<std::uint8_t>(n);
    std::memcpy(e.text, o, sizeof e.text);  // the room is there; a fixed length takes no call
  }
  return end;
}

}  // namespace

// Stale texts and lengths may stay, as they are read only after the bits match.
void shortest_cache_reset(shortest_cache_s* cache) {
  for (float_text_s& e : cache->floats) e.bits = kNoFloat;
  for (double_text_s& e : cache->doubles) e.bits = kNoDouble;
}

char* put_shortest_missed(float_text_s& e, std::uint32_t bits, char* o, float v) {
  return keep<float_text_s, float, std::uint32_t, put_shortest>(e, bits, o, v);
}
char* put_shortest_missed(double_text_s& e, std::uint64_t bits, char* o, double v) {
  return keep<double_text_s, double, std::uint64_t, put_shortest>(e, bits, o, v);
}

char* put_real(char* o, float v) { return put_real_text(o, v); }
char* put_real(char* o, double v) { return put_real_text(o, v); }

// `bits` must be those of `v`, since later lookups compare nothing else.
char* put_real_missed(float_text_s& e, std::uint32_t bits, char* o, float v) {
  return keep<float_text_s, float, std::uint32_t, put_real>(e, bits, o, v);
}
char* put_real_missed(double_text_s& e, std::uint64_t bits, char* o, double v) {
  return keep<double_text_s, double, std::uint64_t, put_real>(e, bits, o, v);
}

}  // namespace klreport
