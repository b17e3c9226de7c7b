// The CSV report of a readout transcript, read from FILE or standard input:
//   klreport_facade_example [FILE] > report.csv
#include <klreport/klreport.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  std::ifstream file;
  if (argc > 1) file.open(argv[1], std::ios::binary);
  if (argc > 1 && !file.is_open()) {
    std::cerr << "cannot open " << argv[1] << '\n';
    return 1;
  }
  std::istream& in = argc > 1 ? file : std::cin;
  const std::string transcript{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::cout << UnmanagedWrap::MyKLNativeWrapper().ParseReport(transcript, false);
}
