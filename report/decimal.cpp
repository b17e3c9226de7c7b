#include "report/decimal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace klreport {
namespace {

constexpr std::uint64_t kMicro = 1000000;

// Decimal digits of v into out; returns the count.
std::size_t put_unsigned(char* out, std::uint64_t v) {
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// value * 10^6 rounded to nearest-even, when it fits into 64 bits.
bool scaled_micro(float value, std::uint64_t* scaled) {
  int exponent = 0;
  const float fraction = std::frexp(value, &exponent);  // value = fraction * 2^exponent
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 24));  // exact, < 2^24
  const int shift = exponent - 24;  // value = mantissa * 2^shift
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
  if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  *scaled = q;
  return true;
}

}  // namespace

std::size_t format_fixed6(char* out, float value) {
  if (!std::isfinite(value)) {
    return static_cast<std::size_t>(std::snprintf(out, kDecimalCapacity, "%f", static_cast<double>(value)));
  }
  std::size_t n = 0;
  if (std::signbit(value)) {
    out[n++] = '-';
    value = -value;
  }
  std::uint64_t scaled = 0;
  if (scaled_micro(value, &scaled)) {
    n += put_unsigned(out + n, scaled / kMicro);
    out[n++] = '.';
    const std::uint64_t micro = scaled % kMicro;
    for (std::uint64_t place = kMicro / 10; place != 0; place /= 10) {
      out[n++] = static_cast<char>('0' + micro / place % 10);
    }
  } else {
    // At 2^43 and above every float is an integer: "%.0f" prints it exactly
    // and has no decimal separator for the locale to change.
    n += static_cast<std::size_t>(std::snprintf(out + n, kDecimalCapacity - n, "%.0f", static_cast<double>(value)));
    std::memcpy(out + n, ".000000", 7);
    n += 7;
  }
  out[n] = '\0';
  return n;
}

}  // namespace klreport
