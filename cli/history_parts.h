// The parts of the history command, each in a file of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "history/store.h"
#include "history/timeline.h"
#include "history/timeline_source.h"

namespace klreport_cli {

constexpr int kHistoryOk = 0;
constexpr int kHistoryFailed = 1;  // a readout ended in an error or conflicted
constexpr int kHistoryError = 2;   // a usage, I/O or database error

// Reads all of the file `path` into `bytes`; false with `error` set.
bool read_whole(const std::string& path, std::string* bytes, std::string* error);

int import_files(const options_s& options, klreport_history::store_i& store);
int write_timeline(const options_s& options, klreport_history::store_i& store);

// The summary, the SVG plot or the HTML page (a klreport_format) of `t` into
// `out`; false with `error` set when the library refused it.
bool write_timeline_report(output_s* out, std::int32_t format, const klreport_history::timeline_s& t,
                           std::string* error);

// Prints "klreport: MESSAGE" on standard error; returns kHistoryError.
int history_error(const std::string& message);

}  // namespace klreport_cli
