/*
 * Formats strings and numbers for the history's output, independent of the locale's character set
 * since bytes above 0x7F are taken as Latin-1.
 */
#include "cli/history_text.h"

#include <cstdio>
#include <cstdlib>

namespace klreport_cli {

std::string json_string(const std::string& bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (c < 0x80) {
      out += ch;
    } else {
      // Two bytes of UTF-8: 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

std::string float_text(float value) {
  char text[32];
  // Nine significant digits bring back any finite float, so the loop need not go further; 0.1f
  // already stops at one digit.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}

std::string number_text(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace klreport_cli
