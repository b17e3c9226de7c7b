// libFuzzer harness for the log and its dose rates: the fuzzer's bytes are
// the detector's log memory and calibration, wrapped into a complete, valid
// transcript of one firmware generation (its dump format with addresses or
// checksums, its version line and calibration block). Every report of it
// must keep the rules of report_rules.cpp; a broken rule aborts.
//
// Input layout:
//   byte 0       firmware generation, an index into kGenerations
//   byte 1       flag byte of the calibration header (16-bit shift per item)
//   byte 2       adjust value (range F), sign and magnitude
//   bytes 3-12   first calibration item: limit (4 bytes), slope, base, gain
//                (2 bytes each), least significant byte first
//   bytes 13-22  the item of the second calibration set (after 7.08)
//   bytes 23-    the log
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/report_rules.h"
#include "support/generation_logs.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::transcript_s;

// The version text of input byte 0: one per generation, or after them a
// version number that is not a number.
const char* firmware(std::uint8_t index) {
  const unsigned i = index % (klreport_test::kGenerationCount + 1);
  return i < klreport_test::kGenerationCount ? klreport_test::kGenerations[i] : "nan()";
}
constexpr std::size_t kPrefix = 23;

std::string hex2(unsigned b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b & 0xFFU);
  return text;
}

// A 20-character calibration item line from its 10 bytes as they stand.
std::string item_line(const std::uint8_t* b) {
  std::string line;
  for (int i = 0; i < 10; ++i) line += hex2(b[i]);
  return line;
}

// The calibration block of `fw` with the fuzzer's flag byte, adjust value
// and items; below 6.0205 (16-character items, eight of them unless one has
// the limit 0) the builder's block.
std::vector<std::string> calibration(const std::string& fw, const std::uint8_t* in) {
  const double v = klreport_test::fw_number(fw);
  if (v < 6.0205) return klreport_test::default_calibration(fw);
  const std::string flags = hex2(in[1]);
  std::vector<std::string> block;
  if (v >= 6.9) block.push_back("KORVA-LINTE SoftCal gueltig");
  if (v < 6.0615) {
    block.push_back("01 " + flags + " FFFFFFFF");
  } else if (v < 6.0805) {
    block.push_back("01 " + flags);
  } else if (v < 6.9) {
    block.push_back("B8 01 00" + flags);
  } else if (v < 7.0005) {
    block.push_back("B8 00 01 " + flags);
  } else {
    block.push_back("B8 00 01 " + flags + " " + hex2(in[2]));
  }
  block.push_back(item_line(in + 3));
  if (v > 7.08) {
    block.push_back("00 00 01 " + flags + " 00");
    block.push_back(item_line(in + 13));
  }
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kPrefix || size - kPrefix > 65535) return 0;
  transcript_s t;
  t.fw = firmware(data[0]);
  t.calibration = calibration(t.fw, data);
  t.log.assign(data + kPrefix, data + size);
  if (klreport_test::fw_number(t.fw) < 6.0055 && t.log.size() > 0x6FF) t.log.resize(0x6FF);  // 2 KiB memory
  klreport_fuzz::check_report_rules(t.text());
  return 0;
}
