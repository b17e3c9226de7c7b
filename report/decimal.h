// Fixed-point text of a dose rate with six decimals, as "%f" prints it in the
// C locale, but independent of the process locale: a report always uses "."
// as its decimal separator.
#pragma once

#include <cstddef>

namespace klreport {

// Enough for the largest float (39 integer digits), sign, point and decimals.
constexpr std::size_t kDecimalCapacity = 64;

// Writes `value` with exactly six decimals, rounded to nearest (ties to even,
// on the exact binary value). Returns the length written.
std::size_t format_fixed6(char* out, float value);

}  // namespace klreport
