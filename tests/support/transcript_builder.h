// Builds readout transcripts the way a host records them: every command line
// the host sent, every line the detector answered, CR LF line ends. A test
// states only what it varies; everything else is a consistent default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace klreport_test {

// The firmware version number as the analyser sees it: the float value of
// the version text, widened.
double fw_number(const std::string& fw_text);

// A valid calibration block (the lines after "c") for firmware `fw_text`:
// one item covering every rate, gain 1, base 0x2000, slope 0 (dose rate
// R / 8192), and from 7.081 on a second set of the same shape with gain 2.
std::vector<std::string> default_calibration(const std::string& fw_text);

// dumpline6 lines of `log`: 32 bytes a line with checksum; the last line is
// padded with 0xFF.
std::vector<std::string> dumpline6(const std::vector<std::uint8_t>& log);

// The configuration area and log of a dumpline5 dump.
struct memory5_s {
  std::uint32_t serial = 123456;  // six BCD digits at 0x000-0x002
  std::uint8_t flag1 = 0xFF;      // 0x026
  std::uint8_t flag2 = 0xFF;      // 0x027
  int pointer = -1;               // protocol pointer; -1: 0x100 + log size
  std::vector<std::uint8_t> log;  // bytes from 0x100 on
};
// The blank line and the addressed lines of a dumpline5 dump, 0x000 up to
// the line holding the protocol pointer's last byte.
std::vector<std::string> dumpline5(const memory5_s& memory);

struct transcript_s {
  std::string fw = "7.09";      // version text
  std::string suffix = "CA05";  // tube letter, type letter, flags
  std::string hw = "HW-Rev3";   // hardware field or the answer to "h"
  std::string sn = "012345";
  std::string date = "24.12.2026";
  std::string time = "12:00:00";
  std::string status = "ST 00";          // the answer to "s"
  int size = -1;                         // size field; -1: the log size (at least 7)
  std::vector<std::string> calibration;  // lines after "c"; empty: default_calibration
  std::vector<std::uint8_t> log;         // log bytes (dumpline6) or memory5.log (dumpline5)
  memory5_s memory5;                     // configuration area for dumpline5 firmware

  // The answer to "v" for this firmware.
  std::string version_line() const;
  // The dump lines after the header, in this firmware's dump format.
  std::vector<std::string> dump_lines() const;
  // Every line of the transcript, in order.
  std::vector<std::string> lines() const;
  // The transcript text, each line ended by CR LF.
  std::string text() const;
};

// Joins lines, each followed by `eol`.
std::string join(const std::vector<std::string>& lines, const std::string& eol = "\r\n");
// The lines of `text` that an LF ends, without it: what follows the last LF
// is not a line.
std::vector<std::string> lines_of(const std::string& text);

// `bytes` bytes of `value` as hexadecimal pairs, least significant first.
std::string hex_le(std::uint32_t value, int bytes);
// A CDI line of the 20-character layout: limit (4 bytes), slope, base, gain.
std::string cdi_line(std::uint32_t limit, std::uint16_t slope, std::uint16_t base, std::uint16_t gain);

// Log-record helpers: a pulse-count word, a BCD byte.
std::vector<std::uint8_t> pulse_record(std::uint32_t exponent, std::uint32_t mantissa);
std::uint8_t bcd(unsigned value);

}  // namespace klreport_test
