// Many transcripts in one call: one report per transcript under an output
// directory, converted on worker threads.
#pragma once

#include "cli/options.h"

namespace klreport_cli {

// Converts the operands of `options` into options.out_dir and returns the
// exit status: 0 when every log was decoded whole, 1 when some report ends in
// an error, 2 when a file could not be read or a report not written.
int run_batch(const options_s& options);

}  // namespace klreport_cli
