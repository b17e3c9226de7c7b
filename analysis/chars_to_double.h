// A number's text as a double, as std::from_chars(first, last, value, format)
// reads it in the general (decimal) or hex format: the end of what it read,
// whether it read anything, and whether the value was out of range (then
// `value` is left as it was).
//
// Where the standard library has no std::from_chars for floating point (the
// libc++ of the WebAssembly toolchain), strtod reads a copy of the text
// instead, its out-of-range results mapped as from_chars has them. That
// reading is always built, so that the tests hold it to std::from_chars.
#pragma once

namespace klreport {

struct chars_read_s {
  const char* end;  // `first` when nothing was read
  bool read;
  bool out_of_range;
};

chars_read_s chars_to_double(const char* first, const char* last, bool hex, double* value);
chars_read_s chars_to_double_by_strtod(const char* first, const char* last, bool hex, double* value);

}  // namespace klreport
