// The split copies a transcript into the line table a line at a time. Here it
// runs against a split that takes the characters one by one, over random
// transcripts with CRs anywhere, lines at and beyond the row width, missing
// last line ends and too many lines, one after another in the same table,
// and both must leave the same code, deliveries and every byte of the rows of
// the lines: an earlier, longer transcript leaves its rows after them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/line_table.h"
#include "driver/Unmanaged.h"
#include "support/report_state.h"
#include "support/test_state.h"

namespace {

using klreport::kLineWidth;
using klreport::kMaxLines;

std::vector<std::string> g_deliveries;
std::int32_t record(klreport::run_state& /*s*/, const char* text) {
  g_deliveries.emplace_back(text);
  return 0;
}

struct plain_split_s {
  std::vector<char> table = std::vector<char>(kMaxLines * kLineWidth, '\0');
  std::vector<std::string> deliveries;

  std::int32_t split(const std::string& text) {
    std::fill(table.begin(), table.end(), '\0');
    deliveries.clear();
    std::size_t row = 0;
    std::size_t col = 0;
    std::int32_t lines = 0;
    for (const char c : text) {
      if (c == '\0') break;
      if (row == kMaxLines) {
        deliveries.emplace_back("ERROR: Input buffer Row overflow\r\n");
        return -klreport::kRunRowOverflow;
      }
      if (col == kLineWidth) {
        deliveries.emplace_back("ERROR: Input buffer Col overflow\r\n");
        return -klreport::kRunColOverflow;
      }
      if (c == '\n') {
        table[row * kLineWidth + col] = '\0';
        col = 0;
        ++row;
        ++lines;
      } else if (c != '\r') {
        table[row * kLineWidth + col++] = c;
      }
    }
    return lines;
  }
};

std::string random_line(std::mt19937& random) {
  static const std::size_t kLengths[] = {0, 1, 2, 65, 66, 120, 121, 122, 123, 124, 125};
  const std::size_t length = random() % 3 == 0 ? kLengths[random() % 11] : random() % 80;
  std::string line;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned pick = random() % 100;
    line += pick < 3   ? '\r'
            : pick < 5 ? '\t'
            : pick < 7 ? static_cast<char>(0x80 + random() % 128)
                       : static_cast<char>(' ' + random() % 95);
  }
  return line;
}

std::string random_transcript(std::mt19937& random) {
  const unsigned shape = random() % 10;
  std::size_t lines = random() % 60;
  if (shape == 0) lines = kMaxLines - 2 + random() % 4;  // around the row limit
  if (shape == 1) lines = random() % kMaxLines;
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line = random_line(random);
    if (shape == 2 && random() % 50 == 0) line += std::string(1 + random() % 4, '\r');
    text += line;
    if (i + 1 < lines || random() % 2 == 0) text += random() % 4 == 0 ? "\n" : "\r\n";
  }
  return text;
}

class LineSplit : public klreport_test::keeps_report_state<> {};

TEST_F(LineSplit, MatchesASplitCharacterByCharacter) {
  std::mt19937 random(2485);
  plain_split_s plain;
  klreport_test::test_state().UsedCallback = record;
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_transcript(random);
    g_deliveries.clear();
    const std::int32_t result = klreport::load_line_table(klreport_test::test_state(), text.c_str());
    ASSERT_EQ(result, plain.split(text)) << "round " << round;
    ASSERT_EQ(g_deliveries, plain.deliveries) << "round " << round;
    if (std::memcmp(klreport_test::test_state().D, plain.table.data(), plain.table.size()) == 0) continue;
    for (std::size_t row = 0; row < kMaxLines; ++row) {
      ASSERT_EQ(std::string(klreport_test::test_state().D[row], kLineWidth),
                std::string(&plain.table[row * kLineWidth], kLineWidth))
          << "round " << round << " row " << row;
    }
  }
}

}  // namespace
