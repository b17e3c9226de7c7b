// The command built without the history: no libsqlite3 at configure time.
#include <cstdio>

#include "cli/history_command.h"

namespace klreport_cli {

int run_history(const options_s& /*options*/) {
  std::fputs(
      "klreport: --db: this klreport was built without the history; install libsqlite3-dev (and libpq-dev for "
      "PostgreSQL) and build it again\n",
      stderr);
  return 2;
}

}  // namespace klreport_cli
