// What the command's tests read back from disk: a file's bytes and the names
// in a folder.
#pragma once

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace klreport_cli_test {

// The bytes of `path`; "" when it cannot be read.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The names in `dir` but "." and ".."; none when it cannot be read.
inline std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    }
    closedir(d);
  }
  return names;
}

}  // namespace klreport_cli_test
