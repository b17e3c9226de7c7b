// Comparing reports of megabytes in tests, up to the limit of a report.
#pragma once

#include <cstddef>
#include <string>

#include "report/output.h"

namespace klreport_test {

// Characters a report can hold: the report buffer keeps a terminator in its
// last byte.
constexpr std::size_t kReportLimit = klreport::kReportCapacity - 1;

// Where two long texts first differ, with some text of both around it; empty
// when they are equal. (A plain string comparison of megabytes would make
// gtest print a diff far too large to compute.)
inline std::string difference(const std::string& actual, const std::string& expected) {
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  if (at == actual.size() && at == expected.size()) return "";
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "at " + std::to_string(at) + " of " + std::to_string(actual.size()) + "/" + std::to_string(expected.size()) +
         ": actual \"" + actual.substr(from, 80) + "\" expected \"" + expected.substr(from, 80) + "\"";
}

}  // namespace klreport_test
