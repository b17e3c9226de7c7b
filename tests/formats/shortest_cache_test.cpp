// The kept texts of the rows' numbers: a number seen before, one that took
// its place from another, and an emptied table give put_shortest's text.
#include "formats/shortest_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/shortest_decimal.h"

namespace {

using klreport::kNumberCapacity;

template <typename T>
std::string plain(T v) {
  char text[kNumberCapacity];
  return std::string(text, klreport::put_shortest(text, v));
}

template <typename T>
std::string cached(klreport::shortest_cache_s* cache, T v) {
  char text[kNumberCapacity];
  std::memset(text, 'x', sizeof text);
  return std::string(text, klreport::put_shortest_cached(cache, text, v));
}

// Many more values than places, each of them several times over in a
// shuffled order, so that places are taken over and found again; the
// longest texts of each type among them.
template <typename T>
std::vector<T> values_for(std::size_t places, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<T> magnitude(T{1e-3}, T{1e4});
  std::vector<T> distinct = {T{1} / T{3}, T{0.22457099}, T{1e-7} / T{3}, T{34269.866666666669}, T{3e38} / T{7}};
  while (distinct.size() < 4 * places) distinct.push_back(magnitude(random));
  std::vector<T> values;
  for (int round = 0; round < 3; ++round) values.insert(values.end(), distinct.begin(), distinct.end());
  std::shuffle(values.begin(), values.end(), random);
  return values;
}

TEST(ShortestCache, SameTextsAsWithoutIt) {
  static klreport::shortest_cache_s cache;
  for (int run = 0; run < 2; ++run) {
    klreport::shortest_cache_reset(&cache);
    for (const float v : values_for<float>(klreport::kCachedFloats, 1 + run)) ASSERT_EQ(cached(&cache, v), plain(v));
    for (const double v : values_for<double>(klreport::kCachedDoubles, 3 + run)) {
      ASSERT_EQ(cached(&cache, v), plain(v));
    }
  }
}

TEST(ShortestCache, AnEmptiedTableKeepsNothing) {
  // Every place holding the bits 0x41... with 0x41 characters of "A": after
  // the reset the number of those bits gets its own text.
  static klreport::shortest_cache_s cache;
  std::memset(&cache, 0x41, sizeof cache);
  klreport::shortest_cache_reset(&cache);
  const std::uint32_t float_bits = 0x41414141U;
  const std::uint64_t double_bits = 0x4141414141414141ULL;
  float f = 0;
  double d = 0;
  std::memcpy(&f, &float_bits, sizeof f);
  std::memcpy(&d, &double_bits, sizeof d);
  EXPECT_EQ(cached(&cache, f), plain(f));
  EXPECT_EQ(cached(&cache, d), plain(d));
}

}  // namespace
