// The CSV report of the readout transcript on standard input:
//   klreport_facade_example < examples/fw709-two-sets.txt > report.csv
#include <klreport/klreport.h>
#include <iostream>
#include <iterator>
#include <string>

int main() {
  const std::string transcript{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::cout << UnmanagedWrap::MyKLNativeWrapper().ParseReport(transcript, false);
}
