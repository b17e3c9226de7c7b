// Fixed-point text of a dose rate with six decimals, as "%f" prints it in the
// C locale, but independent of the process locale: a report always uses "."
// as its decimal separator.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace klreport {

// Enough for the largest float (39 integer digits), sign, point and decimals.
constexpr std::size_t kDecimalCapacity = 64;

// "00" .. "99".
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Two digits of v < 100 at out[0..1], with a leading zero, as "%02u" prints them.
inline void put_pair(char* out, unsigned v) { std::memcpy(out, kDigitPairs + std::size_t{2} * v, 2); }

// Number of decimal digits of v, 1 .. 20.
inline std::size_t digit_count(std::uint64_t v) {
  if (v < 10) return 1;
  if (v < 100) return 2;
  if (v < 1000) return 3;
  if (v < 10000) return 4;
  std::size_t n = 5;
  for (std::uint64_t limit = 100000; v >= limit; limit *= 10) {
    ++n;
    if (n == 20) break;  // 10^20 does not fit into 64 bits
  }
  return n;
}

// The n decimal digits of v, n = digit_count(v), into out[0 .. n-1].
inline void put_digits(char* out, std::uint64_t v, std::size_t n) {
  char* p = out + n;
  while (v >= 100) {
    const auto pair = static_cast<unsigned>(v % 100);
    v /= 100;
    p -= 2;
    put_pair(p, pair);
  }
  if (v >= 10) {
    put_pair(p - 2, static_cast<unsigned>(v));
  } else {
    p[-1] = static_cast<char>('0' + v);
  }
}

// Decimal digits of `v` at `out`, as "%llu" prints them. Returns the end.
inline char* put_decimal(char* out, std::uint64_t v) {
  const std::size_t n = digit_count(v);
  put_digits(out, v, n);
  return out + n;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Pulse counts change their number of digits from row to row, which costs a
// mispredicted branch per row in digit_count and put_digits. Below 10000 the
// four characters with leading zeros are made in a word instead (its lowest
// byte the first character, as memory holds it), and the zeros shifted out.
inline std::uint32_t four_digits(std::uint32_t v) {
  const auto high = static_cast<std::uint32_t>((std::uint64_t{v} * 0x51EB851FU) >> 37);  // v / 100
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::memcpy(&first, kDigitPairs + std::size_t{2} * high, 2);
  std::memcpy(&second, kDigitPairs + std::size_t{2} * (v - high * 100), 2);
  return first | std::uint32_t{second} << 16;
}
inline std::uint32_t leading_zeros_of_four(std::uint32_t v) {
  return static_cast<std::uint32_t>(v < 10) + static_cast<std::uint32_t>(v < 100) +
         static_cast<std::uint32_t>(v < 1000);
}
#endif

// put_decimal for a caller that writes at least three more characters right
// after the digits: it may store up to three bytes past them, which those
// characters then overwrite.
inline char* put_decimal_before_more(char* out, std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (v < 10000) {
    const auto small = static_cast<std::uint32_t>(v);
    const std::uint32_t zeros = leading_zeros_of_four(small);
    const std::uint32_t word = four_digits(small) >> (8 * zeros);
    std::memcpy(out, &word, 4);
    return out + 4 - zeros;
  }
#endif
  return put_decimal(out, v);
}

// `v` right-aligned in at least `width` characters, padded with blanks, as
// "%7llu" prints it for a width of 7. Returns the end.
inline char* put_decimal_padded(char* out, std::uint64_t v, std::size_t width) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (v < 10000 && width >= 4) {
    const auto small = static_cast<std::uint32_t>(v);
    const auto blanks = static_cast<std::uint32_t>((std::uint64_t{1} << (8 * leading_zeros_of_four(small))) - 1);
    const std::uint32_t word = (four_digits(small) & ~blanks) | (0x20202020U & blanks);
    for (; width > 4; --width) *out++ = ' ';
    std::memcpy(out, &word, 4);
    return out + 4;
  }
#endif
  const std::size_t n = digit_count(v);
  for (; width > n; --width) *out++ = ' ';
  put_digits(out, v, n);
  return out + n;
}

// The rare texts of format_fixed6, out of line so that the common call saves
// no registers: infinities and NaN, and the integers from 2^32 on.
std::size_t put_not_finite(char* out, float value);
std::size_t put_large(char* out, std::size_t n, float value);

inline constexpr std::uint64_t kMicro = 1000000;

// Below 2^32 a float times 10^6 is below 2^52, and the scaled value is
// exact: 24 bits of mantissa times the 14 odd bits of 10^6 (= 15625 * 2^6).
inline constexpr float kScaledLimit = 4294967296.0F;

// value * 10^6 rounded to nearest, ties to even, as "%f" rounds the exact
// binary value, for 0 <= value < kScaledLimit.
inline std::uint64_t scaled_micro(float value) {
  const double exact = static_cast<double>(value) * 1e6;
#if FLT_EVAL_METHOD == 0
  // Adding 2^52 rounds the exact value once, in the current rounding mode
  // (to nearest, ties to even, unless a caller changed it, as "%f" would
  // follow it too), and leaves the integer in the low 52 bits of the sum.
  // This keeps the step short: the length of the text, which the next row's
  // position waits for, depends on it.
  const double sum = exact + 4503599627370496.0;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &sum, sizeof bits);
  return bits & 0xFFFFFFFFFFFFFU;
#else
  // Where doubles are computed in a wider format the sum would not round at
  // the integer: floor and fraction instead, both exact.
  const auto whole = static_cast<std::int64_t>(exact);
  const double fraction = exact - static_cast<double>(whole);
  const auto floor = static_cast<std::uint64_t>(whole);
  return floor + (static_cast<std::uint64_t>(fraction > 0.5) | (static_cast<std::uint64_t>(fraction == 0.5) & floor));
#endif
}

// format_fixed6 for 0 <= value < kScaledLimit with its sign bit clear: the
// text of almost every dose rate.
inline std::size_t put_scaled_fixed6(char* out, float value, bool below_10 = false) {
  char* o = out;
  const std::uint64_t scaled = scaled_micro(value);
  // The integer part from the float itself, alongside the scaling: it is one
  // too small where the rounding carries into it (0.9999996 gives 1.000000).
  std::uint64_t whole = static_cast<std::uint64_t>(value);
  std::uint64_t micro = scaled - whole * kMicro;
  const bool carry = micro >= kMicro;
  whole += carry;
  micro -= carry ? kMicro : 0;
  if (whole < 10 || below_10) {  // most dose rates
    *o++ = static_cast<char>('0' + whole);
  } else {
    o = put_decimal_before_more(o, whole);  // the point and six decimals follow
  }
  o[0] = '.';
  // The three digit pairs side by side, each from a multiplication: the
  // compiler may otherwise divide here.
  const auto m = static_cast<std::uint32_t>(micro);
  const auto high = static_cast<std::uint32_t>((std::uint64_t{m} * 0xD1B71759U) >> 45);      // m / 10000
  const auto hundreds = static_cast<std::uint32_t>((std::uint64_t{m} * 0x51EB851FU) >> 37);  // m / 100
  put_pair(o + 1, high);
  put_pair(o + 3, hundreds - high * 100);
  put_pair(o + 5, m - hundreds * 100);
  o[7] = '\0';
  return static_cast<std::size_t>(o + 7 - out);
}

// put_scaled_fixed6 for 0 <= value < 10, which rounds to one digit before
// the point: without the longer integer part's code, a caller needs no
// registers saved for it.
inline std::size_t put_fixed6_below_10(char* out, float value) { return put_scaled_fixed6(out, value, true); }

// Writes `value` with exactly six decimals, rounded to nearest (ties to even,
// on the exact binary value). Returns the length written. Inline: it runs
// once per data row, and the call would cost as much as a third of it.
inline std::size_t format_fixed6(char* out, float value) {
  if (!std::isfinite(value)) return put_not_finite(out, value);
  std::size_t sign = 0;
  if (std::signbit(value)) {
    *out = '-';
    sign = 1;
    value = -value;
  }
  if (!(value < kScaledLimit)) return put_large(out, sign, value);
  return sign + put_scaled_fixed6(out + sign, value);
}

}  // namespace klreport
