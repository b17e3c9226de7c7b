/*
 * Builds a readout transcript from a few fields, with the firmware version deciding its shape.
 * text() joins what lines() collects: the command letters, each followed by its answer, and last
 * the dump from dump_lines(). Versions are compared as fw_number gives them, and a threshold such
 * as 6.0205 lies between two versions, so that float rounding cannot move one across it.
 */
#include "support/transcript_builder.h"

#include <cstdio>
#include <cstdlib>

namespace klreport_test {
namespace {

// The mask lets callers pass a shifted word or a running sum; two digits and the NUL fill the
// buffer.
std::string hex2(unsigned b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b & 0xFFU);
  return text;
}

std::string hex4(unsigned v) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", v & 0xFFFFU);
  return text;
}

}  // namespace

std::string hex_le(std::uint32_t value, int bytes) {
  std::string s;
  // Low byte first: hex_le(0x2000, 2) gives "0020". `bytes` may be at most 4, as shifting by 32
  // bits is undefined.
  for (int i = 0; i < bytes; ++i) s += hex2(value >> (8 * i));
  return s;
}

std::string cdi_line(std::uint32_t limit, std::uint16_t slope, std::uint16_t base, std::uint16_t gain) {
  return hex_le(limit, 4) + hex_le(slope, 2) + hex_le(base, 2) + hex_le(gain, 2);
}

double fw_number(const std::string& fw_text) { return static_cast<double>(std::strtof(fw_text.c_str(), nullptr)); }

std::vector<std::string> default_calibration(const std::string& fw_text) {
  const double v = fw_number(fw_text);
  std::vector<std::string> block;
  if (v >= 6.9) block.push_back("KORVA-LINTE SoftCal gueltig");
  const std::string item = cdi_line(0xFFFFFFFFU, 0, 0x2000, 1);
  if (v < 6.0205) {
    block.push_back("00 0000");
    // substr(8) drops the 4-byte limit and a 2-byte one takes its place: 16 characters instead of
    // 20.
    block.push_back("0000" + item.substr(8));  // limit 0: the last item, every rate
  } else if (v < 6.0615) {
    block.push_back("01 00 FFFFFFFF");
    block.push_back(item);
  } else if (v < 6.0805) {
    block.push_back("01 00");
    block.push_back(item);
  } else if (v < 6.9) {
    block.push_back("B8 01 0000");
    block.push_back(item);
  } else if (v < 7.0005) {
    block.push_back("B8 00 01 00");
    block.push_back(item);
  } else {
    block.push_back("B8 00 01 00 00");
    block.push_back(item);
  }
  // The float of "7.08" widens to slightly less than 7.08, so 7.08 itself still gets one set.
  if (v > 7.08) {
    block.push_back("00 00 01 00 00");
    block.push_back(cdi_line(0xFFFFFFFFU, 0, 0x2000, 2));
  }
  return block;
}

std::vector<std::string> dumpline6(const std::vector<std::uint8_t>& log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size(); at += 32) {
    std::string line;
    unsigned sum = 0;
    for (std::size_t k = 0; k < 32; ++k) {
      const unsigned b = at + k < log.size() ? log[at + k] : 0xFFU;
      line += hex2(b);
      // Padding counts in the sum, of which hex2 keeps the low byte: 32 bytes of 0xFF sum to
      // 0x1FE0 and give E0.
      sum += b;
    }
    lines.push_back(line + hex2(sum));
  }
  return lines;
}

std::vector<std::string> dumpline5(const memory5_s& memory) {
  const unsigned pointer =
      memory.pointer >= 0 ? static_cast<unsigned>(memory.pointer) : static_cast<unsigned>(0x100 + memory.log.size());
  std::vector<std::uint8_t> image(0x800, 0xFF);
  for (int i = 0; i < 3; ++i) {
    // Lowest digit pair first: 123456 is stored as 0x56, 0x34, 0x12. Digits above the sixth are
    // lost.
    const unsigned two_digits = (memory.serial / (i == 0 ? 1 : i == 1 ? 100 : 10000)) % 100;
    image[i] = static_cast<std::uint8_t>((two_digits / 10) << 4 | two_digits % 10);
  }
  image[0x20] = static_cast<std::uint8_t>(pointer);
  image[0x21] = static_cast<std::uint8_t>(pointer >> 8);
  image[0x26] = memory.flag1;
  image[0x27] = memory.flag2;
  // The image has room for 0x700 log bytes; further ones are dropped.
  for (std::size_t i = 0; i < memory.log.size() && 0x100 + i < image.size(); ++i) image[0x100 + i] = memory.log[i];

  std::vector<std::string> lines{""};
  const unsigned limit = pointer >= 0x100 && pointer <= 0x7FF ? pointer : 0x30;
  for (unsigned address = 0; address < limit; address += 16) {
    std::string line = hex4(address);
    for (unsigned k = 0; k < 16; ++k) line += (k == 0 ? ":" : " ") + hex2(image[address + k]);
    lines.push_back(line);
  }
  return lines;
}

std::string transcript_s::version_line() const {
  const double v = fw_number(fw);
  std::string line = "Version " + fw;
  if (v < 6.0195) return line;
  line += suffix;
  if (v >= 6.9 && v < 7.0215) line += " " + hw;
  const int bytes = size >= 0 ? size : static_cast<int>(log.size() < 7 ? 7 : log.size());
  char size_text[16];
  std::snprintf(size_text, sizeof size_text, "%X", static_cast<unsigned>(bytes));
  return line + " " + sn + " " + size_text + " " + date + " " + time;
}

std::vector<std::string> transcript_s::dump_lines() const {
  if (fw_number(fw) < 6.0055) {
    // A copy, as the method is const. memory5.log wins over log, and a default pointer is then
    // counted from the log chosen.
    memory5_s memory = memory5;
    if (memory.log.empty()) memory.log = log;
    return dumpline5(memory);
  }
  return dumpline6(log);
}

std::vector<std::string> transcript_s::lines() const {
  const double v = fw_number(fw);
  std::vector<std::string> out{"v", version_line()};
  if (v > 7.0215) out.insert(out.end(), {"h", hw});
  if (v > 7.0225) out.insert(out.end(), {"s", status});
  if (v > 6.0115) {
    out.push_back("c");
    const std::vector<std::string> block = calibration.empty() ? default_calibration(fw) : calibration;
    out.insert(out.end(), block.begin(), block.end());
  }
  out.insert(out.end(), {"b", "KORVA-LINTE Protokoll"});
  const std::vector<std::string> dump = dump_lines();
  out.insert(out.end(), dump.begin(), dump.end());
  return out;
}

std::string transcript_s::text() const { return join(lines()); }

std::string join(const std::vector<std::string>& lines, const std::string& eol) {
  std::string text;
  for (const std::string& line : lines) text += line + eol;
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', at)) {
    // A CR before the LF stays in the line, so this does not undo join with its default ending.
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

std::vector<std::uint8_t> pulse_record(std::uint32_t exponent, std::uint32_t mantissa) {
  // Five exponent bits above eleven mantissa bits, high byte first: (2, 900) makes 0x1384, stored
  // as 0x13, 0x84.
  const std::uint32_t word = exponent << 11 | (mantissa & 0x7FFU);
  return {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
}

// Tens go in the high nibble: 26 gives 0x26. `value` must be 0 to 99.
std::uint8_t bcd(unsigned value) { return static_cast<std::uint8_t>((value / 10) << 4 | value % 10); }

}  // namespace klreport_test
