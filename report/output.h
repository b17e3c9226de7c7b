// The report buffer and the scratch line of a run (report/run_state.h).
//
// Each writer appends its text to the run's report buffer; the driver
// delivers that buffer once, at the end of the run, or, for a caller that
// takes the report in chunks, the buffer delivers each chunk as it fills.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "report/run_state.h"

#pragma GCC visibility push(hidden)
namespace klreport {

// Report types. Writers only ask whether the type is 0 (CSV) or not.
constexpr std::int32_t kReportCsv = 0;
constexpr std::int32_t kReportText = 1;
constexpr std::int32_t kReportPreCheck = 3;

// Appends a NUL-terminated text of at most 127 characters to the report
// buffer. A full buffer cuts the report silently after 4194175 characters.
void AddToOutput(run_state& s, const char* cTextToAdd);

// Where the character at the fill index goes.
inline char* report_at(run_state& s) { return s.cTmpOutArr + s.TmpOutIndex; }

// Starts a run's report at its first character. A report delivered whole
// fills the buffer up to its limit; one delivered in chunks keeps to the
// buffer's first kReportChunkCapacity characters and a terminator.
void begin_report(run_state& s, bool bChunked);
// Delivers what the buffer holds since the start of its chunk through
// UsedCallback, when it holds anything, and starts the next chunk.
void deliver_chunk(run_state& s);

// AddToOutput for a text whose length is known: `n` characters, n < 128, with
// the terminator at text[n]. append_output_cut is its path for a text that
// does not fit: the end of a chunk, or the report's cut.
void append_output_cut(run_state& s, const char* text, std::size_t n);
inline void append_output(run_state& s, const char* text, std::size_t n) {
  if (n < s.TmpOutRoom - s.TmpOutIndex) {
    // The text and its terminator; the next append overwrites the terminator.
    std::memcpy(report_at(s), text, n + 1);
    s.TmpOutIndex += static_cast<std::uint32_t>(n);
  } else {
    append_output_cut(s, text, n);
  }
}

// Formats into the scratch line (cut to 127 characters) and appends it.
void add_formatted(run_state& s, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace klreport
#pragma GCC visibility pop
