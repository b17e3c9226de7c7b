// The page's numbers with the figures their counting supports: a rate and
// its uncertainty, "0.102 ± 0.010", from integer digits.
//
// The text is the one that `figures_place` and the fixed notation of the
// exact binary value give. Those need a logarithm, a power and a general
// conversion per number, which made up nearly half of a long page's work;
// here a number's decade is found by comparisons and its digits come from
// one product by an exact power of ten. A number so close to a power of ten,
// to a tie of its rounding or to the carry into the next decade that the
// product's error could change a digit goes the old way instead, so the
// text is the same for every number.
#pragma once

#include <cstddef>

#include "formats/shortest_decimal.h"

namespace klreport {

// Room for a value, its uncertainty and " ± &lt;" between them.
constexpr std::size_t kValueTextCapacity = 2 * kNumberCapacity + 16;

// floor(log10(v)) for a finite v > 0, as the C library's log10 gives it.
int decade_of(double v);

// `value` to figures_place(value, sigma), and where `sigma` > 0 the
// uncertainty to the same place: " ± " and its digits, or " ± &lt;" and the
// last place's unit where it rounds to none there. Writes at `o` (room for
// kValueTextCapacity bytes) and returns the end.
char* put_value_text(char* o, double value, double sigma);

// The same text from figures_place, pow and the fixed notation: the way for
// the numbers put_value_text cannot place with certainty, and the yardstick
// it is checked against.
char* put_value_text_by_libm(char* o, double value, double sigma);

}  // namespace klreport
