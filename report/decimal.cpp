#include "report/decimal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace klreport {
namespace {

constexpr std::uint64_t kMicro = 1000000;

std::size_t put_unsigned(char* out, std::uint64_t v) {
  const std::size_t n = digit_count(v);
  put_digits(out, v, n);
  return n;
}

// value * 10^6 rounded to nearest-even, when it fits into 64 bits.
bool scaled_micro(float value, std::uint64_t* scaled) {
  // value = mantissa * 2^shift, read from the bits of the (finite,
  // non-negative) float: a normal number carries its leading 1 implicitly.
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<int>(bits >> 23 & 0xFFU);
  std::uint64_t mantissa = bits & 0x7FFFFFU;  // < 2^24
  int shift = -149;
  if (biased != 0) {
    mantissa |= 0x800000U;
    shift = biased - 150;
  }
  const std::uint64_t x = mantissa * kMicro;  // < 2^44
  if (shift >= 0) {
    if (shift > 19) return false;
    *scaled = x << shift;
    return true;
  }
  const int s = -shift;
  if (s > 45) {
    *scaled = 0;  // below 0.5 micro
    return true;
  }
  std::uint64_t q = x >> s;
  const std::uint64_t rest = x & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  // Ties to even, without a branch on the data.
  q += static_cast<std::uint64_t>(rest > half) | (static_cast<std::uint64_t>(rest == half) & q);
  *scaled = q;
  return true;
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
  // At 2^43 and above every float is an integer: "%.0f" prints it exactly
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
  std::uint64_t scaled = 0;
  if (!scaled_micro(value, &scaled)) return put_large(out, static_cast<std::size_t>(o - out), value);
  const std::uint64_t whole = scaled / kMicro;
  const auto micro = static_cast<std::uint32_t>(scaled - whole * kMicro);
  if (whole < 10) {  // most dose rates
    *o++ = static_cast<char>('0' + whole);
  } else {
    o += put_unsigned(o, whole);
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
