#include "report/decimal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace klreport {

// The rare texts of format_fixed6.

// What glibc's "%f" prints, on every C library: MinGW's prints a NaN whose
// sign bit is set as "nan", not "-nan".
std::size_t put_not_finite(char* out, float value) {
  const char* const text = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan") : (value < 0 ? "-inf" : "inf");
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n + 1);
  return n;
}

std::size_t put_large(char* out, std::size_t n, float value) {
  // From 2^23 on every float is an integer: "%.0f" prints it exactly
  // and has no decimal separator for the locale to change.
  n += static_cast<std::size_t>(std::snprintf(out + n, kDecimalCapacity - n, "%.0f", static_cast<double>(value)));
  std::memcpy(out + n, ".000000", 8);
  return n + 7;
}

}  // namespace klreport
