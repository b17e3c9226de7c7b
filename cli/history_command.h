// The history on the command line: --db=DB imports transcripts, lists the
// devices, writes a device's timeline or forgets a readout.
#pragma once

#include <string>

#include "cli/options.h"

namespace klreport_cli {

// Runs what `options` asks of the history; the exit status: 0, 1 when a
// readout failed or conflicted, 2 on a usage, I/O or database error.
int run_history(const options_s& options);

}  // namespace klreport_cli
