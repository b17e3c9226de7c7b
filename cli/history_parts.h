// The parts of the history command, each in a file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "history/store.h"
#include "history/timeline.h"

namespace klreport_cli {

constexpr int kHistoryOk = 0;
constexpr int kHistoryFailed = 1;  // a readout ended in an error or conflicted
constexpr int kHistoryError = 2;   // a usage, I/O or database error

// Reads all of the file `path` into `bytes`; false with `error` set.
bool read_whole(const std::string& path, std::string* bytes, std::string* error);

int import_files(const options_s& options, klreport_history::store_i& store);
int write_timeline(const options_s& options, klreport_history::store_i& store);

// The rows and events of a device's timeline, in key order, and the
// readouts whose span meets it, by their short hashes.
struct timeline_s {
  const klreport_history::device_info_s* device = nullptr;
  const std::vector<klreport_history::stored_row_s>* rows = nullptr;
  const std::vector<klreport_history::stored_event_s>* events = nullptr;
  std::vector<std::string> readout_names;
  klreport_history::every_E every = klreport_history::every_E::none;  // the page's plot opens on its means
};

// Whether `event` comes before `row` in the order of the log.
bool event_before(const klreport_history::event_s& event, const klreport_history::row_s& row);

// The summary, the SVG plot or the HTML page (a klreport_format) of `t` into
// `out`; false with `error` set when the library refused it.
bool write_timeline_report(output_s* out, std::int32_t format, const timeline_s& t, std::string* error);

// Prints "klreport: MESSAGE" on standard error; returns kHistoryError.
int history_error(const std::string& message);

}  // namespace klreport_cli
