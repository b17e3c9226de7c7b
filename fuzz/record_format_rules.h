// The rules the JSON Lines and the summary keep for any transcript
// (record_format_rules.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace klreport_fuzz {

// Runs `transcript` as JSON Lines and as the summary and aborts when either
// breaks a rule. `code` and `rows` are those of its text report, `rows` the
// data rows that report shows (a lower bound when it was `cut`).
void check_record_format_rules(const std::string& transcript, std::int32_t code, std::size_t rows, bool cut);

}  // namespace klreport_fuzz
