/*
 * Reads a whole input into a string, and opens and closes the output stream, with "-" standing for
 * standard input or output. Failures come back as false or a null stream, plus a message built
 * from errno. The standard streams are used but not closed here.
 */
#include "cli/io.h"

#include <cerrno>
#include <cstring>

namespace klreport_cli {
namespace {

// Reads errno itself, so it has to run before another library call can change it.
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
  // A file of known size is read in one piece, straight into its string;
  // what a stream still holds after that (a pipe, a growing file) follows in
  // chunks.
  std::size_t got = 0;
  // A pipe has no position: ftell gives -1 and the chunk loop below reads it all.
  const long start = std::ftell(in);
  if (start >= 0 && std::fseek(in, 0, SEEK_END) == 0) {
    const long end = std::ftell(in);
    if (std::fseek(in, start, SEEK_SET) == 0 && end > start) {
      const std::size_t before = bytes->size();
      bytes->resize(before + static_cast<std::size_t>(end - start));
      got = std::fread(&(*bytes)[before], 1, bytes->size() - before, in);
      bytes->resize(before + got);
    }
  }
  char chunk[65536];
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
  // Worded before fclose, which may set errno anew; a later fclose failure does not replace this
  // first message.
  if (!ok) *error = reason(path);
  if (out != stdout && std::fclose(out) != 0 && ok) {
    *error = reason(path);
    ok = false;
  }
  return ok;
}

}  // namespace klreport_cli
