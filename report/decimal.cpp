#include "report/decimal.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace klreport {
namespace {

constexpr std::uint64_t kMicro = 1000000;

// Below 2^32 a float times 10^6 is below 2^52, and the scaled value is
// exact: 24 bits of mantissa times the 14 odd bits of 10^6 (= 15625 * 2^6).
constexpr float kScaledLimit = 4294967296.0F;

// value * 10^6 rounded to nearest, ties to even, as "%f" rounds the exact
// binary value, for 0 <= value < kScaledLimit.
std::uint64_t scaled_micro(float value) {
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

// The rare texts, kept out of line so that the common call saves no
// registers: infinities and NaN, and the integers from 2^43 on.

// What glibc's "%f" prints, on every C library: MinGW's prints a NaN whose
// sign bit is set as "nan", not "-nan".
__attribute__((noinline)) std::size_t put_not_finite(char* out, float value) {
  const char* const text = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n + 1);
  return n;
}

__attribute__((noinline)) std::size_t put_large(char* out, std::size_t n, float value) {
  // From 2^23 on every float is an integer: "%.0f" prints it exactly
  // and has no decimal separator for the locale to change.
  n += static_cast<std::size_t>(std::snprintf(out + n, kDecimalCapacity - n, "%.0f", static_cast<double>(value)));
  std::memcpy(out + n, ".000000", 8);
  return n + 7;
}

}  // namespace

std::size_t format_fixed6(char* out, float value) {
  if (!std::isfinite(value)) return put_not_finite(out, value);
  char* o = out;
  if (std::signbit(value)) {
    *o++ = '-';
    value = -value;
  }
  if (!(value < kScaledLimit)) return put_large(out, static_cast<std::size_t>(o - out), value);
  const std::uint64_t scaled = scaled_micro(value);
  const std::uint64_t whole = scaled / kMicro;  // a multiplication: kMicro is a constant
  const auto micro = static_cast<std::uint32_t>(scaled - whole * kMicro);
  if (whole < 10) {  // most dose rates
    *o++ = static_cast<char>('0' + whole);
  } else {
    o = put_decimal_before_more(o, whole);  // the point and six decimals follow
  }
  o[0] = '.';
  // micro / 10000 and low / 100 as multiplications: the compiler may
  // otherwise divide here.
  const auto high = static_cast<std::uint32_t>((std::uint64_t{micro} * 0xD1B71759U) >> 45);
  const std::uint32_t low = micro - high * 10000;
  const auto middle = static_cast<std::uint32_t>((std::uint64_t{low} * 0x51EB851FU) >> 37);
  put_pair(o + 1, high);
  put_pair(o + 3, middle);
  put_pair(o + 5, low - middle * 100);
  o[7] = '\0';
  return static_cast<std::size_t>(o + 7 - out);
}

}  // namespace klreport
