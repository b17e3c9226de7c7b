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
  if (std::fclose(f) == 0 && written) return true;
  std::perror(path.c_str());
  return false;
}

}  // namespace klreport_test
