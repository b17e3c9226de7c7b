// The command's report modes, one row each. A mode is its long option, the
// library format it runs and what it writes; adding a mode is one row here.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>

namespace klreport_cli {

enum class shape_E {
  report,  // the library's report text, byte for byte
  counts,  // the three LF-terminated lines "result: ", "rows: ", "interval: "
};

struct mode_s {
  const char* name;  // the long option without its "--"
  klreport_format format;
  shape_E shape;
  const char* help;       // its line in --help and in the man page
  const char* extension;  // of the reports a batch writes: "a/b.txt" gives "DIR/a/b" + extension
};

// The first row is the default.
inline constexpr mode_s kModes[] = {
    {"csv", KLREPORT_CSV, shape_E::report, "CSV report, a row per interval and per event (default)", ".csv"},
    {"text", KLREPORT_TEXT, shape_E::report, "text report: the device information, then the log", ".report.txt"},
    {"check", KLREPORT_PRECHECK, shape_E::counts, "pre-check: result, data rows and logging interval", ".check.txt"},
    {"json", KLREPORT_JSON, shape_E::report, "JSON Lines: the device, every row and event, the end and summary",
     ".jsonl"},
    {"summary", KLREPORT_SUMMARY, shape_E::report, "summary: span, rows, dose rates, dose, alarms, gaps",
     ".summary.txt"},
    {"svg", KLREPORT_SVG, shape_E::report, "SVG plot of the dose rate over time, with its events", ".svg"},
    {"html", KLREPORT_HTML, shape_E::report, "HTML page: device, summary, plot, events and every row", ".html"},
    {"rows", KLREPORT_ROWS, shape_E::report, "rows CSV: one plain CSV line per data row, for data tools", ".rows.csv"},
};
inline constexpr std::size_t kModeCount = sizeof kModes / sizeof kModes[0];

constexpr bool every_mode_has_an_extension() {
  for (const mode_s& m : kModes) {
    if (m.extension == nullptr || m.extension[0] != '.') return false;
  }
  return true;
}
static_assert(every_mode_has_an_extension(), "a batch names each report by its mode's extension");

}  // namespace klreport_cli
