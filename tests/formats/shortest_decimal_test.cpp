// The search for the shortest decimal, which the WebAssembly build uses for
// want of std::to_chars for floating point, against std::to_chars itself:
// the values where a layout or a digit count changes, every power of two and
// its neighbours, and random bit patterns.
#include "formats/shortest_decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using klreport::kNumberCapacity;

template <typename T>
std::string by_search(T v) {
  char text[kNumberCapacity];
  return std::string(text, klreport::put_shortest_by_search(text, v));
}

template <typename T>
std::string by_to_chars(T v) {
  char text[kNumberCapacity];
  return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

template <typename T>
std::string by_put_shortest(T v) {
  char text[kNumberCapacity];
  return std::string(text, klreport::put_shortest(text, v));
}

// The search, and the writer the formats call (its own integer path for the
// reports' magnitudes, then the standard library's), against std::to_chars.
template <typename T>
void expect_same(T v) {
  ASSERT_EQ(by_search(v), by_to_chars(v)) << "bits of " << by_to_chars(v);
  ASSERT_EQ(by_put_shortest(v), by_to_chars(v));
}

template <typename T>
void expect_powers_of_two_and_neighbours() {
  for (int e = std::numeric_limits<T>::min_exponent - std::numeric_limits<T>::digits;
       e < std::numeric_limits<T>::max_exponent; ++e) {
    const T p = std::ldexp(T{1}, e);
    expect_same(p);
    expect_same(std::nextafter(p, T{0}));
    expect_same(std::nextafter(p, std::numeric_limits<T>::infinity()));
    expect_same(-p);
  }
}

template <typename T, typename Bits>
void expect_random_patterns(int count, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  for (int i = 0; i < count; ++i) {
    const Bits bits = static_cast<Bits>(random());
    T v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) expect_same(v);
  }
}

TEST(ShortestDecimal, LayoutsAndDigitCounts) {
  // Zeros, the reports' rates, the switch from plain to exponent on either
  // side, fractions with up to four zeros after the point or digits before
  // it, integers longer than their shortest digits, the extremes.
  for (const float v : {0.0F,
                        -0.0F,
                        1.0F,
                        0.1F,
                        0.10146904F,
                        40.17057F,
                        1e-05F,
                        0.0001F,
                        0.001F,
                        123456792.0F,
                        1e10F,
                        3e10F,
                        16777216.0F,
                        16777217.0F,
                        8388607.5F,
                        1.5F,
                        300.0F,
                        9.999999e-05F,
                        0.0001234567F,
                        1.2345678e-05F,
                        0.018635559F,
                        12345.678F,
                        1234567.9F,
                        99999.99F,
                        std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::min(),
                        std::numeric_limits<float>::denorm_min(),
                        3.4028233e38F}) {
    expect_same(v);
  }
  for (const double v : {0.0,
                         -0.0,
                         18.8,
                         0.4409685423745247,
                         7.88598743279775,
                         1e23,
                         9007199254740993.0,
                         1e16,
                         1e-7,
                         123456.0,
                         5e-324,
                         1.7976931348623157e308,
                         2.2250738585072014e-308,
                         0.1 + 0.2,
                         100.0,
                         1e100,
                         1.0 / 3.0,
                         0.00012345678901234,
                         1.2345678901234e-05,
                         12345678.901234567,
                         8.571428571428571,
                         0.002}) {
    expect_same(v);
  }
}

// The search leans on strtod and printf rounding correctly, which the
// Windows C runtime does not (and Windows builds write with std::to_chars).
#ifdef _WIN32
TEST(ShortestDecimal, AgreesWithToCharsWhereTheCLibraryRoundsCorrectly) {
  GTEST_SKIP() << "Windows' C runtime does not round strtod and printf correctly; the search is not used there";
}
#else
TEST(ShortestDecimal, PowersOfTwoAndTheirNeighbours) {
  expect_powers_of_two_and_neighbours<float>();
  expect_powers_of_two_and_neighbours<double>();
}

TEST(ShortestDecimal, RandomBitPatterns) {
  expect_random_patterns<float, std::uint32_t>(20000, 1);
  expect_random_patterns<double, std::uint64_t>(20000, 2);
}

TEST(ShortestDecimal, TheReportsMagnitudes) {
  // Dose rates as floats and pulse rates, means and doses as doubles over
  // the magnitudes a log has, where the search works in integers, and the
  // decimals of a few digits (18.8 pulses a minute) they often are.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> exponent(-6.0, 7.0);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::pow(10.0, exponent(random));
    expect_same(static_cast<float>(v));
    expect_same(v);
    expect_same(static_cast<double>(i) * 60.0 / 7.0);
    expect_same(static_cast<double>(i) / 1000.0);
    expect_same(static_cast<float>(i) / 10000.0F);
  }
}

TEST(ShortestDecimal, IntegersAsTheirDoubles) {
  // Pulses a minute that are whole: zero, trailing zeros, the switch to an
  // exponent ("3e+06"), and up to 2^53.
  std::mt19937_64 random(5);
  std::vector<std::uint64_t> values = {0, 1, 9, 10, 95, 100, 120, 3000000, 1234567, 10000000000, 9007199254740991};
  for (int i = 0; i < 20000; ++i) {
    values.push_back(random() >> (11 + i % 50));
    values.push_back(static_cast<std::uint64_t>(i) * 60);
  }
  for (const std::uint64_t v : values) {
    char text[kNumberCapacity];
    ASSERT_EQ(std::string(text, klreport::put_shortest_integer(text, v)), by_to_chars(static_cast<double>(v))) << v;
  }
}

TEST(ShortestDecimal, FixedDecimalsAsToChars) {
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> exponent(-8.0, 20.0);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::pow(10.0, exponent(random)) * (i % 2 == 0 ? 1 : -1);
    const int decimals = i % 18;
    char a[kNumberCapacity];
    char b[kNumberCapacity];
    const std::string printf_text(a, klreport::put_fixed_by_printf(a, v, decimals));
    const std::string to_chars_text(b, std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimals).ptr);
    ASSERT_EQ(printf_text, to_chars_text);
  }
  // Halves: rounded to even from the exact value.
  char a[kNumberCapacity];
  EXPECT_EQ(std::string(a, klreport::put_fixed_by_printf(a, 0.125, 2)), "0.12");
  EXPECT_EQ(std::string(a, klreport::put_fixed_by_printf(a, 0.375, 2)), "0.38");
}
#endif  // _WIN32

}  // namespace
