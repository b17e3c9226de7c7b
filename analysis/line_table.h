// The line table, the analyser's input (the driver fills it): one row per
// LF-terminated line of the transcript, CRs dropped, NUL-terminated and
// NUL-padded to the end of the row. Readers that parse a line at fixed
// columns rely on that padding. Only the rows of the run's lines are
// defined: the rows after them hold what an earlier run left.
#pragma once

#include <cstddef>

namespace klreport {

constexpr std::size_t kMaxLines = 2485;  // rows of the table
constexpr std::size_t kLineWidth = 123;  // a row: up to 122 characters and the LF's terminator

extern char D[kMaxLines][kLineWidth];

}  // namespace klreport
