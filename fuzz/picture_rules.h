// The rules the SVG plot and the HTML page keep for any transcript
// (picture_rules.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace klreport_fuzz {

// Runs `transcript` as the plot and as the page and aborts when either
// breaks a rule. `code` and `rows` are those of its text report, `rows` the
// data rows that report shows (a lower bound when it was `cut`).
void check_picture_rules(const std::string& transcript, std::int32_t code, std::size_t rows, bool cut);

}  // namespace klreport_fuzz
