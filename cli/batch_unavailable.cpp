// The batch mode on Windows, for now: the batch walks directories, tells
// files apart, takes signals and syncs directories with POSIX calls. The
// options are parsed alike everywhere, so that a batch command line is
// refused here with its reason, not as an unknown option.
#include <cstdio>

#include "cli/batch.h"

namespace klreport_cli {

int run_batch(const options_s& /*options*/) {
  std::fputs(
      "klreport: the batch mode (--out-dir) is not available on Windows; convert files one at a time "
      "(klreport -o REPORT FILE)\n",
      stderr);
  return 2;
}

}  // namespace klreport_cli
