#include "analysis/primitives.h"

#include <locale.h>  // newlocale, strtod_l

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace klreport {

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
  // The detector writes its version with a point, whatever locale the host
  // program runs in.
  static const locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  if (c_numeric == nullptr) return static_cast<float>(std::strtod(str, endptr));
  return static_cast<float>(strtod_l(str, endptr, c_numeric));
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

const char* shit(const char* format, ...) {
  static char message[kMessageCapacity];
  std::va_list ap;
  va_start(ap, format);
  c99_vsnprintf(message, sizeof message, format, ap);
  va_end(ap);
  return message;
}

}  // namespace klreport
