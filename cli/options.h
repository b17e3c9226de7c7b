// The command line: GNU-style long and short options.
#pragma once

#include <string>
#include <vector>

#include "cli/modes.h"

namespace klreport_cli {

struct options_s {
  const mode_s* mode = &kModes[0];
  std::string input = "-";   // "-": standard input
  std::string output = "-";  // "-": standard output
  bool salvage = false;      // a garbled log dump gives the log up to its last verified line
  bool help = false;
  bool version = false;

  // A batch: with an output directory, every operand is a transcript or a
  // directory of them.
  std::string out_dir;  // empty: one transcript, no batch
  std::vector<std::string> operands;
  std::vector<std::string> globs;  // names taken from directories; empty: "*.txt"
  unsigned jobs = 0;               // worker processes; 0: one per core
  bool skip_existing = false;
  bool quiet = false;

  bool mode_given = false;  // a report mode was named, not taken by default
  // The history (cli/history_command.cpp): with --db, the operands are
  // transcripts or directories to import.
  struct history_s {
    std::string db;  // empty: no history
    bool devices = false;
    bool timeline = false;
    bool rows = false;
    std::string serial, from, to, every, forget;
  } history;
};

// Parses argv into `options`. Returns false with `error` set to a one-line
// description of the usage error.
bool parse_options(int argc, char** argv, options_s* options, std::string* error);

// The text of --help.
std::string usage_text();

}  // namespace klreport_cli
