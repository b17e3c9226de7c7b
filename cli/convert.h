// One transcript to one report: what the command does for its one input, and
// what a batch does for each of its files, so that both say and write the
// same.
#pragma once

#include <cstdint>
#include <string>

#include "cli/modes.h"

namespace klreport_cli {

enum class outcome_E {
  ok,            // the whole log was decoded
  report_error,  // the report ends in an error line or is an overflow message
  cut,           // the log was decoded whole, but the CSV or text report lacks its end
  unreadable,    // the input could not be opened or read
  unwritable,    // the report could not be written
  // The input is empty or has no "v" or "b" command line: no readout at all.
  // Its report ends in an error line, as for report_error.
  not_transcript,
};

struct conversion_s {
  outcome_E outcome = outcome_E::ok;
  std::int32_t rows = 0;  // data rows with a dose rate
  // What the library found (zeros when it did not run): the log's rows and
  // times, the serial number and the message, for a batch's index.
  klreport_result result{};
  // What the command prints on standard error about this input, every line
  // beginning with "klreport: ".
  std::string messages;
};

// What the single-file command does, and a batch need not.
struct care_s {
  bool sync = true;               // each report on disk before it replaces its file
  bool refuse_input = true;       // an output that is the input file is refused
  bool regular_only = false;      // an input that is not a regular file (found so once open) is refused
  bool batch = false;             // a report of a batch: see output_s
  unsigned new_mode = 0;          // with `batch`: what new_file_mode says
  std::string* buffer = nullptr;  // reused for the transcript from run to run
};

// Reads `input` ("-": standard input), runs `mode` over it (with `salvage`,
// a garbled log dump gives the log up to its last verified line) and writes
// the report to `output` ("-": standard output), which is replaced only once
// the whole report has been written.
conversion_s convert(const std::string& input, const std::string& output, const mode_s& mode, bool salvage,
                     care_s care = {});

}  // namespace klreport_cli
