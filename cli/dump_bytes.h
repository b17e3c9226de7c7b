// Data bytes of the old addressed log dump that are not two hexadecimal
// digits. Nothing in that dump verifies its bytes (it has no checksum), so
// the analyser reads such a byte as far as its digits go ("G0" as 0) and says
// nothing; the command points at the ones that made a difference.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/input.h"

namespace klreport_cli {

struct non_hex_byte_s {
  std::uint32_t line = 0;    // 1-based transcript line
  std::uint32_t column = 0;  // 1-based column of its first character
  char digits[3] = {};       // the two characters as they stand
  std::uint8_t value = 0;    // what the analyser read them as
};

struct non_hex_bytes_s {
  std::vector<non_hex_byte_s> named;  // in transcript order, at most kMostNamed
  std::uint32_t unexamined_from = 0;  // line of the first such byte not looked at; 0: none
};

constexpr std::size_t kMostNamed = 10;

// The data bytes of the old dump in `transcript` that are not hexadecimal
// and that the analysis read: those whose replacement by another value
// changes the report of a run with `flags`. Serial-number digits, which the
// analyser takes as text, are not among them.
non_hex_bytes_s non_hex_dump_bytes(const transcript_s& transcript, std::uint32_t flags);

}  // namespace klreport_cli
