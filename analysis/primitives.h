// The small readers and formatters the dump parsers stand on. None of them
// reports an error: each gives a defined result for every input, and the
// calling parser decides what counts as bad data.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "report/run_state.h"
#include "report/utc_calendar.h"  // gmtime, _mkgmtime

namespace klreport {

// Hexadecimal text as the detector prints it, least significant byte first:
// "1234" is 0x3412. `l` characters are read (0 = up to the terminator); an odd
// count gives 0. Each pair is read by strtoul, so "1z" is 1 and "-1" is
// 0xFFFFFFFF before it is OR-ed in; only the first four pairs survive.
std::uint32_t hconv(const char* s, std::uint16_t l);

// Values of the hexadecimal digits 0-9, A-F and a-f; 0xFF for every other
// byte, so an OR of table values has high bits set if any byte was no digit.
constexpr std::uint8_t kNoHexDigit = 0xFF;
struct hex_digits_s {
  std::uint8_t value[256];
};
constexpr hex_digits_s make_hex_digits() {
  hex_digits_s t{};
  for (int c = 0; c < 256; ++c) {
    t.value[c] = static_cast<std::uint8_t>(c >= '0' && c <= '9'   ? c - '0'
                                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                  : kNoHexDigit);
  }
  return t;
}
inline constexpr hex_digits_s kHexDigits = make_hex_digits();

// The pair of characters at s as strtoul reads it in base 16, when both are
// hexadecimal digits; false for any other pair, which only strtoul can read.
inline bool hex_pair(const char* s, std::uint32_t* value) {
  const unsigned high = kHexDigits.value[static_cast<unsigned char>(s[0])];
  const unsigned low = kHexDigits.value[static_cast<unsigned char>(s[1])];
  if (((high | low) & 0xF0U) != 0) return false;
  *value = high << 4 | low;
  return true;
}

// Little-endian 16-bit value at *p; advances *p by 2.
std::uint16_t npe16(const std::uint8_t** p);

// Packed BCD byte to binary. Nibbles above 9 are not rejected.
std::uint8_t bcd2bin(std::uint8_t bcd);

// BSD strsep: cuts the next token off *stringp at the first delimiter.
char* strsep(char** stringp, const char* delim);

// Cuts `line` in place at blanks and tabs into at most `n` non-empty tokens.
// Fewer than n tokens: the slot after the last holds nullptr. Returns the
// number of tokens found.
std::size_t split_tokens(char* line, char** slots, std::size_t n);

// The leading number of `str` as strtod reads it in the C locale, narrowed to
// float: in every locale the point is the decimal separator.
float strtof(const char* str, char** endptr);

// Bounded formatting with the standard vsnprintf contract: the buffer always
// holds a terminated text when size > 0; the result is the full length.
int c99_vsnprintf(char* outBuf, std::size_t size, const char* format, std::va_list ap);
int c99_snprintf(char* outBuf, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Formats an analyser error message into the run's 256-byte message buffer
// (cut to 255 characters) and returns it. Valid until the next call.
const char* shit(run_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace klreport
