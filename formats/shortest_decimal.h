// Numbers of the formats made from the records, as std::to_chars writes
// them: the shortest decimal that reads back to the same float or double
// (plain, or with an exponent where that is shorter), and a fixed number of
// decimals.
//
// Where the standard library has no std::to_chars for floating point (the
// libc++ of the WebAssembly toolchain), the same texts come from a search
// through snprintf and strtod: the fewest significant digits whose correctly
// rounded decimal reads back, laid out as std::to_chars lays it out. The
// search is always built, so that the tests hold it to std::to_chars.
#pragma once

#include <cstddef>

namespace klreport {

// The widest text: a double in fixed notation with 17 decimals (309 integer
// digits, sign, point).
constexpr std::size_t kNumberCapacity = 330;

// Write at `o` (kNumberCapacity bytes of room) and return the end. `v` is
// finite.
char* put_shortest(char* o, float v);
char* put_shortest(char* o, double v);
// `decimals` decimals (0 .. 17), rounded to nearest from the exact value.
char* put_fixed(char* o, double v, int decimals);

// The search and its fixed notation, whatever the standard library has.
char* put_shortest_by_search(char* o, float v);
char* put_shortest_by_search(char* o, double v);
char* put_fixed_by_printf(char* o, double v, int decimals);

}  // namespace klreport
