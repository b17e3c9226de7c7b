// The CSV (csv) or formatted-text (text) report of the transcript on
// standard input:
//   consumer text < examples/fw650-dumpline6.txt
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "report_module.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "csv") != 0 && std::strcmp(argv[1], "text") != 0)) {
    std::fputs("usage: consumer csv|text < TRANSCRIPT\n", stderr);
    return 2;
  }
  const std::string transcript{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const std::string report = report_of(transcript, std::strcmp(argv[1], "text") == 0);
  return std::fwrite(report.data(), 1, report.size(), stdout) == report.size() ? 0 : 1;
}
