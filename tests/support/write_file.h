// The files the generators write (transcripts, fuzz seeds, examples and
// their reports), and the main every generator shares.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace klreport_test {

// Writes `bytes` to `path` byte for byte (binary, so that CR LF stays as it
// is on Windows too). On failure says why on standard error, with the path,
// and returns false.
bool write_file(const std::string& path, const std::string& bytes);

// Files by name and content.
using files_t = std::vector<std::pair<std::string, std::string>>;

// Writes each file as DIR/NAME`suffix`; stops at the first that fails.
bool write_files(const std::string& dir, const files_t& files, const std::string& suffix = "");

// The main of a generator that takes `arguments` command-line arguments
// (its output folders), named in `usage`: on another count prints the usage
// and returns 2; else runs `write` on them and returns 0 when it succeeds.
int generator_main(int argc, char** argv, int arguments, const char* usage,
                   bool (*write)(const std::vector<std::string>& arguments));

}  // namespace klreport_test
