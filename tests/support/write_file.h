// The files the generators write: transcripts, fuzz seeds, examples and
// their reports.
#pragma once

#include <string>

namespace klreport_test {

// Writes `bytes` to `path` byte for byte (binary, so that CR LF stays as it
// is on Windows too). On failure says why on standard error, with the path,
// and returns false.
bool write_file(const std::string& path, const std::string& bytes);

}  // namespace klreport_test
