// Whole-file input and checked output for the klreport tool.
#pragma once

#include <cstdio>
#include <string>

namespace klreport_cli {

// Reads all bytes of `path` ("-" is stdin), unchanged. Returns false with
// `error` naming the file and the system's reason.
bool read_all(const std::string& path, std::string* bytes, std::string* error);

// Opens `path` for writing ("-" is stdout).
std::FILE* open_output(const std::string& path, std::string* error);

// Flushes and closes `out`; false with `error` if any write failed.
bool close_output(std::FILE* out, const std::string& path, std::string* error);

}  // namespace klreport_cli
