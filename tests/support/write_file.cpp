/*
 * Writes generated files to disk and turns the outcome into an exit code for the generators' main.
 */
#include "support/write_file.h"

#include <cstdio>

namespace klreport_test {

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first in the test so that the file is closed after a short write too. Its
  // failure counts, as buffered bytes may be written only then.
  if (std::fclose(f) == 0 && written) return true;
  std::perror(path.c_str());
  return false;
}

bool write_files(const std::string& dir, const files_t& files, const std::string& suffix) {
  for (const auto& file : files) {
    if (!write_file(dir + "/" + file.first + suffix, file.second)) return false;
  }
  return true;
}

int generator_main(int argc, char** argv, int arguments, const char* usage,
                   bool (*write)(const std::vector<std::string>& arguments)) {
  // argc counts the program name as well.
  if (argc != arguments + 1) {
    std::fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  return write(std::vector<std::string>(argv + 1, argv + argc)) ? 0 : 1;
}

}  // namespace klreport_test
