#include "support/picture_logs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klreport_test {

transcript_s full_log() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26, 0xF5, 0x0B};  // 20.12.2026 09:15:30, 1 minute
  std::uint32_t state = 14;
  for (int row = 0; t.log.size() + 2 <= 65535; ++row) {
    state = state * 1664525U + 1013904223U;
    const std::uint32_t pulses = row == kFullLogSpikeRow ? 1800 : 20 + (state >> 24) % 12;
    const std::vector<std::uint8_t> word = pulse_record(0, pulses);
    t.log.insert(t.log.end(), word.begin(), word.end());
  }
  return t;
}

std::string hostile_device_text() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') bytes += static_cast<char>(b);
  }
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26, 0xF5, 0x09};
  for (int row = 0; row < 24; ++row) {
    const std::vector<std::uint8_t> word = pulse_record(0, 90 + static_cast<std::uint32_t>(row % 5) * 7);
    t.log.insert(t.log.end(), word.begin(), word.end());
  }
  // The answers to "h" and "s": the first and the last 120 of those bytes.
  t.hw = bytes.substr(0, 120);
  t.status = bytes.substr(bytes.size() - 120);
  return t.text();
}

}  // namespace klreport_test
