// Texts of the history's output: JSON strings and numbers, dose rates.
#pragma once

#include <cstdint>
#include <string>

namespace klreport_cli {

// `bytes` as a JSON string: each byte read as its Latin-1 character; the
// double quote, the backslash and the control characters escaped.
std::string json_string(const std::string& bytes);

// The shortest decimal that reads back to `value`.
std::string float_text(float value);

// A double in six significant digits.
std::string number_text(double value);

// The first 12 digits of a readout's hash: how the listings name it.
inline std::string short_hash(const std::string& hash) { return hash.substr(0, 12); }

}  // namespace klreport_cli
