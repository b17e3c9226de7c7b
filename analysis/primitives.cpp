#include "analysis/primitives.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "analysis/chars_to_double.h"

namespace klreport {
namespace {

// The white space strtod skips in the C locale.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Where the number strtod takes at `p` ends: digits with at most one point,
// at least one digit, then an exponent if it has digits; `p` if none.
const char* number_end(const char* p, bool hex) {
  const char* q = p;
  bool digits = false;
  for (; is_digit(*q, hex); ++q) digits = true;
  if (*q == '.') {
    for (++q; is_digit(*q, hex); ++q) digits = true;
  }
  if (!digits) return p;
  if ((*q | 0x20) == (hex ? 'p' : 'e')) {
    const char* e = q + 1;
    if (*e == '+' || *e == '-') ++e;
    if (is_digit(*e, false)) {
      while (is_digit(*e, false)) ++e;
      q = e;
    }
  }
  return q;
}

// Whether the number [first, end), whose value is out of range, overflows
// rather than underflows: the place of its first non-zero digit plus its
// exponent is above 0. Such a value is hundreds of decades away from 1, so
// the sign of that sum decides.
bool overflows(const char* first, const char* end, bool hex) {
  long place = 0;  // digits before the point from the first non-zero one, or minus the zeros after the point
  bool after_point = false;
  bool significant = false;
  const char* p = first;
  for (; p != end && (*p == '.' || is_digit(*p, hex)); ++p) {
    if (*p == '.') {
      after_point = true;
    } else if (significant || *p != '0') {
      significant = true;
      if (!after_point) ++place;
    } else if (after_point) {
      --place;
    }
  }
  long exponent = 0;
  if (p != end) ++p;  // the exponent's 'e' or 'p'
  const bool negative = p != end && *p == '-';
  if (p != end && (*p == '-' || *p == '+')) ++p;
  for (; p != end && exponent < 1000000; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative) exponent = -exponent;
  return (hex ? 4 * place : place) + exponent > 0;
}

// The number without its sign at `p`, up to `last`; nullptr where there is
// none. from_chars converts only what number_end has marked, so that its own
// idea of the syntax does not matter; infinities and NaNs are its to read.
const char* convert(const char* p, const char* last, bool hex, double* value) {
  const char* end = number_end(p, hex);
  if (end == p) {
    const bool word = !hex && ((*p | 0x20) == 'i' || (*p | 0x20) == 'n');
    const chars_read_s r = chars_to_double(p, word ? last : p, hex, value);
    return r.read && !r.out_of_range ? r.end : nullptr;
  }
  if (chars_to_double(p, end, hex, value).out_of_range) *value = overflows(p, end, hex) ? HUGE_VAL : 0.0;
  return end;
}

}  // namespace

std::uint32_t hconv(const char* s, std::uint16_t l) {
  if (l == 0) l = static_cast<std::uint16_t>(std::strlen(s));
  if (l % 2 != 0) return 0;
  char pair[] = "xx";
  std::uint32_t value = 0;
  while (l != 0) {
    std::uint32_t byte = 0;
    if (!hex_pair(s + l - 2, &byte)) {
      pair[0] = s[l - 2];
      pair[1] = s[l - 1];
      byte = static_cast<std::uint32_t>(std::strtoul(pair, nullptr, 16));
    }
    value = (value << 8) | byte;
    l = static_cast<std::uint16_t>(l - 2);
  }
  return value;
}

std::uint16_t npe16(const std::uint8_t** p) {
  const std::uint8_t* b = *p;
  *p += 2;
  return static_cast<std::uint16_t>(b[0] + 256 * b[1]);
}

std::uint8_t bcd2bin(std::uint8_t bcd) { return static_cast<std::uint8_t>(bcd - 6 * (bcd >> 4)); }

char* strsep(char** stringp, const char* delim) {
  char* token = *stringp;
  if (token == nullptr) return nullptr;
  char* end = std::strpbrk(token, delim);
  if (end == nullptr) {
    *stringp = nullptr;
  } else {
    *end = '\0';
    *stringp = end + 1;
  }
  return token;
}

std::size_t split_tokens(char* line, char** slots, std::size_t n) {
  std::size_t filled = 0;
  char* rest = line;
  while (filled < n) {
    char* token = strsep(&rest, " \t");
    slots[filled] = token;
    if (token == nullptr) break;
    if (*token != '\0') ++filled;  // an empty token is overwritten by the next
  }
  return filled;
}

float strtof(const char* str, char** endptr) {
  // strtod as in the C locale: the detector writes its version with a point,
  // whatever locale the host program runs in, and from_chars knows no locale.
  const char* p = str;
  while (is_c_space(*p)) ++p;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const char* const last = p + std::strlen(p);
  double value = 0;
  const char* end = nullptr;
  // After "0x" a hexadecimal significand, never an infinity or a NaN.
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && (p[2] == '.' || is_digit(p[2], true));
  if (hex) end = convert(p + 2, last, true, &value);
  if (end == nullptr) end = convert(p, last, false, &value);
  if (endptr != nullptr) *endptr = const_cast<char*>(end != nullptr ? end : str);
  if (end == nullptr) return 0.0F;
  return static_cast<float>(negative ? -value : value);
}

int c99_vsnprintf(char* outBuf, std::size_t size, const char* format, std::va_list ap) {
  return std::vsnprintf(outBuf, size, format, ap);
}

int c99_snprintf(char* outBuf, std::size_t size, const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  const int length = c99_vsnprintf(outBuf, size, format, ap);
  va_end(ap);
  return length;
}

const char* shit(run_state& s, const char* format, ...) {
  char* const message = s.analysis.message;
  std::va_list ap;
  va_start(ap, format);
  c99_vsnprintf(message, kMessageCapacity, format, ap);
  va_end(ap);
  return message;
}

}  // namespace klreport
