#include "analysis/chars_to_double.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace klreport {

chars_read_s chars_to_double_by_strtod(const char* first, const char* last, bool hex, double* value) {
  const char* p = first;
  const bool minus = p != last && *p == '-';
  if (minus) ++p;
  // from_chars takes no plus sign, no second sign and no blanks; strtod would.
  if (p == last || *p == '+' || *p == '-' || *p == ' ' || (*p >= '\t' && *p <= '\r')) return {first, false, false};

  // A copy for strtod, with the sign and, in the hex format, the "0x" that
  // from_chars goes without, and the locale's radix character for the point
  // (from_chars reads a point in every locale). A number of a transcript line
  // is shorter than its line (122 characters).
  const char* radix = std::localeconv()->decimal_point;
  const std::size_t radix_length = std::strlen(radix);
  char text[160];
  std::size_t n = 0;
  if (minus) text[n++] = '-';
  if (hex) {
    text[n++] = '0';
    text[n++] = 'x';
  }
  const std::size_t start = n;
  std::size_t point = 0;  // where the point's radix begins in the copy; 0: none
  for (const char* c = p; c != last && n + radix_length < sizeof text - 1; ++c) {
    if (*c == radix[0] && *c != '.') break;  // no number of from_chars goes on there
    if (*c == '.' && point == 0) {
      point = n;
      std::memcpy(text + n, radix, radix_length);
      n += radix_length;
    } else {
      text[n++] = *c;
    }
  }
  text[n] = '\0';
  // For from_chars "0x" begins no number: it reads the "0" alone.
  if (text[start] == '0' && (text[start + 1] | 0x20) == 'x') text[start + 1] = '\0';

  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  auto used = static_cast<std::size_t>(end - text);
  if (used <= start) return {first, false, false};
  if (point != 0 && used > point) used -= radix_length - 1;
  const bool out_of_range = errno == ERANGE && (v == 0 || std::isinf(v));
  if (!out_of_range) *value = v;
  return {p + (used - start), true, out_of_range};
}

#if defined(__cpp_lib_to_chars)
chars_read_s chars_to_double(const char* first, const char* last, bool hex, double* value) {
  const std::from_chars_result r =
      std::from_chars(first, last, *value, hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) return {first, false, false};
  return {r.ptr, true, r.ec == std::errc::result_out_of_range};
}
#else
chars_read_s chars_to_double(const char* first, const char* last, bool hex, double* value) {
  return chars_to_double_by_strtod(first, last, hex, value);
}
#endif

}  // namespace klreport
