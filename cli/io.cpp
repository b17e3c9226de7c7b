#include "cli/io.h"

#include <cerrno>
#include <cstring>

namespace klreport_cli {
namespace {

std::string reason(const std::string& path) {
  return (path == "-" ? std::string("standard input") : path) + ": " + std::strerror(errno);
}

}  // namespace

bool read_all(const std::string& path, std::string* bytes, std::string* error) {
  const bool from_stdin = path == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = reason(path);
    return false;
  }
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) != 0) bytes->append(chunk, got);
  const bool failed = std::ferror(in) != 0;
  if (failed) *error = reason(path);
  if (!from_stdin) std::fclose(in);
  return !failed;
}

std::FILE* open_output(const std::string& path, std::string* error) {
  if (path == "-") return stdout;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) *error = reason(path);
  return out;
}

bool close_output(std::FILE* out, const std::string& path, std::string* error) {
  bool ok = std::fflush(out) == 0 && std::ferror(out) == 0;
  if (!ok) *error = reason(path);
  if (out != stdout && std::fclose(out) != 0 && ok) {
    *error = reason(path);
    ok = false;
  }
  return ok;
}

}  // namespace klreport_cli
