#include "formats/shortest_cache.h"

#include <cstring>

#include "formats/shortest_decimal.h"

namespace klreport {
namespace {

// No finite number has these bits: an empty place never matches.
constexpr std::uint32_t kNoFloat = 0xFFFFFFFFU;
constexpr std::uint64_t kNoDouble = 0xFFFFFFFFFFFFFFFFULL;

// The place of a number: the high bits of its bits times an odd constant,
// which spreads neighbouring values over the table.
std::size_t place_of(std::uint32_t bits) { return (bits * 0x9E3779B1U) >> (32 - 12); }
std::size_t place_of(std::uint64_t bits) {
  const auto folded = static_cast<std::uint32_t>(bits ^ (bits >> 32));
  return (folded * 0x9E3779B1U) >> (32 - 9);
}
static_assert(kCachedFloats == 1U << 12 && kCachedDoubles == 1U << 9, "the places cover the table");

template <typename Entry, typename T, typename Bits>
char* through(Entry& e, Bits bits, char* o, T v) {
  if (e.bits == bits) {
    // The whole slot: a fixed-size copy, the room is there.
    std::memcpy(o, e.text, sizeof e.text);
    return o + e.length;
  }
  char* const end = put_shortest(o, v);
  const auto n = static_cast<std::size_t>(end - o);
  if (n <= sizeof e.text) {
    e.bits = bits;
    e.length = static_cast<std::uint8_t>(n);
    std::memcpy(e.text, o, n);
  }
  return end;
}

}  // namespace

void shortest_cache_reset(shortest_cache_s* cache) {
  for (float_text_s& e : cache->floats) e.bits = kNoFloat;
  for (double_text_s& e : cache->doubles) e.bits = kNoDouble;
}

char* put_shortest_cached(shortest_cache_s* cache, char* o, float v) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return through(cache->floats[place_of(bits)], bits, o, v);
}

char* put_shortest_cached(shortest_cache_s* cache, char* o, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return through(cache->doubles[place_of(bits)], bits, o, v);
}

}  // namespace klreport
