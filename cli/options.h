// The command line: GNU-style long and short options.
#pragma once

#include <string>

#include "cli/modes.h"

namespace klreport_cli {

struct options_s {
  const mode_s* mode = &kModes[0];
  std::string input = "-";   // "-": standard input
  std::string output = "-";  // "-": standard output
  bool salvage = false;      // a garbled log dump gives the log up to its last verified line
  bool help = false;
  bool version = false;
};

// Parses argv into `options`. Returns false with `error` set to a one-line
// description of the usage error.
bool parse_options(int argc, char** argv, options_s* options, std::string* error);

// The text of --help.
std::string usage_text();

}  // namespace klreport_cli
