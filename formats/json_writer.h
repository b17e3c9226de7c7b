// JSON Lines of a log: one JSON object (RFC 8259) per line, each ended by LF,
// in the order the analyser reports the items.
//
//   {"type":"device", ...}   first: every device-information field
//   {"type":"row", ...}      one per logging interval
//   {"type":"event", ...}    new timestamps, out-of-band intervals, interval
//                            changes, alarms, overflows, calibration-set
//                            changes and bad data met in the log
//   {"type":"end", ...}      last: the result of the run and its summary
//
// Texts. The transcript is 8-bit text; every byte of a device text is read as
// the Latin-1 character of that number and written in UTF-8 (0xB5 becomes
// U+00B5, "µ"). A double quote and a backslash are escaped with a backslash,
// the control characters U+0000 to U+001F as \u00XX; nothing else is
// escaped. A device field holds its text in full, also where the text report
// cuts a long line.
//
// Numbers. A dose rate is the shortest decimal that reads back to the very
// float the reports print with six decimals: 0.101469, 40.17057, 1e-05 (a
// JSON number; read as a float it is the library's value exactly). Counts,
// seconds and codes are integers. No number depends on the locale.
//
// Times are ISO 8601 UTC with the zone: "2026-12-20T09:20:30Z"; null where
// the reports print "(ts conversion failed!!)". Where the reports print "N/A"
// or "NaN", or the analysis stopped before an item, the value is null.
//
// Nothing is allocated: the device fields are kept in a fixed struct until
// the device part of the log is over, and the text goes through the chunked
// sink writer (sink_writer.h), which the caller opens and closes.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>

#include "formats/format_state.h"
#include "formats/summary.h"

namespace klreport {

// How a run ended, as a format made from the records writes it last.
struct run_end_s {
  std::int32_t code;    // a klreport_code
  std::uint32_t line;   // 1-based transcript line it stopped at; 0: it did not stop
  const char* message;  // `length` bytes: the analyser's or the overflow's message; "" after a complete run
  std::size_t length;
  bool salvaged;               // the log was decoded from the dump lines before a failed one
  std::int32_t salvaged_rows;  // the data rows so decoded
  std::int32_t stop;           // a klreport_stop
};

// Starts the lines of a run.
void json_begin(formats_state& f);
// The callbacks that write them; their `user` is the formats_state.
klreport_records json_records();
// Writes the device object if the log gave no item after it, then the end
// object with the result, the summary and the salvage.
void json_end(formats_state& f, const run_end_s& end);

// `length` bytes of 8-bit text as a JSON string, quotes included.
void json_put_string(formats_state& f, const char* text, std::size_t length);

}  // namespace klreport
