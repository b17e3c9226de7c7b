// AddToOutput: appending to the report buffer, and the silent cut when the
// buffer fills up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "report/output.h"
#include "support/report_state.h"
#include "support/test_state.h"

namespace {

using klreport::AddToOutput;
auto& cTmpOutArr = klreport_test::test_state().cTmpOutArr;
using klreport::kReportCapacity;
auto& TmpOutIndex = klreport_test::test_state().TmpOutIndex;

constexpr std::uint32_t kFull = kReportCapacity;      // 4194176: fill index of a full buffer
constexpr std::uint32_t kLast = kReportCapacity - 1;  // 4194175: the byte that always holds a NUL

struct append_case {
  const char* name;
  std::uint32_t start;   // fill index before the appends
  std::uint32_t window;  // first byte of the checked window, filled with '#' beforehand
  std::vector<std::string> appends;
  std::uint32_t index;  // fill index afterwards
  std::string bytes;    // the window afterwards; '#' marks bytes left untouched
};

std::vector<append_case> append_cases() {
  using std::string;
  const string kMaxText(127, 'm');  // the longest text a caller hands over
  return {
      {"ThreeCharactersToAnEmptyReport", 0, 0, {"abc"}, 3, string("abc\0####", 8)},
      {"EmptyTextWritesOnlyATerminator", 0, 0, {""}, 0, string("\0#######", 8)},
      {"SecondAppendOverwritesTheTerminator", 0, 0, {"ab", "cd"}, 4, string("abcd\0###", 8)},
      {"EmptyTextAfterText", 0, 0, {"ab", ""}, 2, string("ab\0#####", 8)},
      {"LongestTextIsCopiedWhole", 0, 0, {kMaxText}, 127, kMaxText + string("\0#######", 8)},
      {"ThreeCharactersAt4194174AreCutToOne", kLast - 1, kLast - 1, {"xyz"}, kFull, string("x\0", 2)},
      {"AppendsAfterTheCutChangeNothing", kLast - 1, kLast - 1, {"xyz", "more", ""}, kFull, string("x\0", 2)},
      {"ExactlyFullIsNotCut", kLast - 3, kLast - 3, {"xyz"}, kLast, string("xyz\0", 4)},
      {"ExactlyFullThenTheEmptyText", kLast - 3, kLast - 3, {"xyz", ""}, kLast, string("xyz\0", 4)},
      {"ExactlyFullThenOneMoreCharacterCuts", kLast - 3, kLast - 3, {"xyz", "q"}, kFull, string("xyz\0", 4)},
      {"FullBufferRewritesOnlyTheLastByte", kFull, kLast - 3, {"abc"}, kFull, string("###\0", 4)},
  };
}

void PrintTo(const append_case& c, std::ostream* os) { *os << c.name; }

class AddToOutputTable : public klreport_test::keeps_report_state<::testing::TestWithParam<append_case>> {};

TEST_P(AddToOutputTable, AppendsAndCuts) {
  const append_case& c = GetParam();
  ASSERT_LE(c.window + c.bytes.size(), kReportCapacity);
  std::memset(cTmpOutArr + c.window, '#', c.bytes.size());
  TmpOutIndex = c.start;

  for (const std::string& text : c.appends) AddToOutput(klreport_test::test_state(), text.c_str());

  EXPECT_EQ(TmpOutIndex, c.index);
  EXPECT_EQ(std::string(cTmpOutArr + c.window, c.bytes.size()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(AddToOutput, AddToOutputTable, ::testing::ValuesIn(append_cases()),
                         [](const ::testing::TestParamInfo<append_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
