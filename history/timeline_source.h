// A device's merged timeline handed to the library's formats through the
// record interface: its rows and events in the order of the log, with the
// readouts it was made from and the rows they disagree on. The command's
// --timeline reports and the viewer's merged page are made by this one code.
#pragma once

#include <klreport/klreport_c.h>

#include <cstdint>
#include <string>
#include <vector>

#include "history/store.h"
#include "history/timeline.h"

namespace klreport_history {

// The rows and events of a device's timeline, in key order, and the names
// of the readouts whose span meets it.
struct timeline_s {
  std::string serial;     // as the device gave it, or the device's name in the history
  std::string firmwares;  // distinct, comma-separated; empty when unknown
  const std::vector<stored_row_s>* rows = nullptr;
  const std::vector<stored_event_s>* events = nullptr;
  std::vector<std::string> readout_names;
  every_E every = every_E::none;  // the page's plot opens on its means
};

// Whether `event` comes before `row` in the order of the log.
bool event_before(const event_s& event, const row_s& row);

// The summary, the SVG plot or the HTML page (a klreport_format) of `t`
// into `sink`: the code of the library's run, with `result` filled.
std::int32_t timeline_report(const timeline_s& t, std::int32_t format, klreport_sink sink, void* user,
                             klreport_result* result);

}  // namespace klreport_history
