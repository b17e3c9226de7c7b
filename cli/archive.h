// The files of a batch: the operands walked, each transcript paired with the
// path of its report under the output directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

namespace klreport_cli {

struct job_s {
  std::string input;         // the transcript, as it is opened
  std::string output;        // its report: DIR/relative path, the mode's extension
  std::uint64_t volume = 0;  // which file it is, as status_of says
  std::uint64_t file = 0;
};

struct archive_s {
  std::vector<job_s> jobs;  // directory by directory, each in the order of its names
  // One line each ("klreport: ...\n"): operands and directory entries that
  // give no transcript to convert, each counted as an unreadable file.
  std::vector<std::string> problems;
  // Two inputs whose reports would have one name; nothing is converted then.
  std::vector<std::string> clashes;
  std::vector<std::string> directories;  // below DIR, each after its parent
};

// Walks the operands of `options`: a file is taken whatever its name, a
// directory for the files below it whose names match the globs (default
// "*.txt"). Symbolic links are followed, except to a directory that is being
// walked already (a loop) and to the output directory itself.
archive_s collect_archive(const options_s& options);

// The report of `relative` (an input's path below its operand): its last
// extension replaced by `extension`.
std::string report_name(const std::string& relative, const char* extension);

// Where the report of the file operand `path` goes below DIR: its path as
// given when that is relative and stays below the working directory, else its
// base name.
std::string operand_relative(const std::string& path);

}  // namespace klreport_cli
