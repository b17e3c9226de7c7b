// libFuzzer harness: any byte string as a readout transcript. Every report
// of it must keep the rules of report_rules.cpp; a broken rule aborts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/report_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  klreport_fuzz::check_report_rules(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
