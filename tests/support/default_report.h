// What the text report says of a transcript_s left at its defaults: the
// device information of firmware 7.09 with "h" and "s" sections.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/transcript_builder.h"

namespace klreport_test {

// The device-information lines (without CR LF) of a default transcript_s
// whose log has `log_bytes` bytes, from "Dump info" to "Tube in cal"; the
// dump reader adds "Valid bytes" after them.
inline std::vector<std::string> default_device_lines(std::size_t log_bytes) {
  char size[24];
  std::snprintf(size, sizeof size, "%zX", log_bytes < 7 ? std::size_t{7} : log_bytes);
  return {"Dump info  : Version 7.09CA05 012345 " + std::string(size) + " 24.12.2026 12:00:00",
          "Device fw  : 7.09CA05",
          "Tube in fw : ZP 1401",
          "Device type: Akku",
          "Flags      : 5",
          "Device S/N : 012345",
          "Dump date  : 24.12.2026",
          "Dump time  : 12:00:00",
          "CPU/HW info: HW-Rev3",
          "StatC      : ST 00",
          "Tube in cal: ZP 1401"};
}

// Those lines and "Valid bytes", each ended by CR LF: the text report of a
// default transcript_s after the analyser's identification, up to its log.
inline std::string default_device_text(std::size_t log_bytes) {
  return join(default_device_lines(log_bytes)) + "Valid bytes: " + std::to_string(log_bytes) + "\r\n";
}

}  // namespace klreport_test
