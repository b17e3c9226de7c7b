// Names of the cases of parameterised suites, made from the text a case
// reads: gtest takes only letters, digits and '_' in a test name.
#pragma once

#include <cstdio>
#include <string>

namespace klreport_test {

// Letters and digits stay, blanks and points become '_', every other byte
// 'x' and its two hexadecimal digits; an empty text is "Empty". (gtest stops
// at a table in which two names are the same.)
inline std::string test_name(const std::string& text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (const char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum) {
      name += c;
    } else if (c == ' ' || c == '.') {
      name += '_';
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
      name += code;
    }
  }
  return name;
}

}  // namespace klreport_test
