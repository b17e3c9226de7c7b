// The strtod reading of a number, which the WebAssembly build uses for want
// of std::from_chars for floating point, against std::from_chars itself:
// version numbers, the edges of the range, words, hex, random decimals, and
// all of it again in a locale whose radix character is a comma.
#include "analysis/chars_to_double.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "support/comma_locale.h"

namespace {

// Runs both readers over the same text and wants the same four answers: whether a number was read,
// where it ends, whether it is out of range, and its value. The std::from_chars result is the
// reference, so no expected values are kept in the tables.
void expect_same(const std::string& text, bool hex) {
  const char* first = text.data();
  const char* last = first + text.size();
  // Both results start at -1. When a number is out of range std::from_chars leaves its output as
  // it was, so for 1e400 the last comparison wants the strtod reading to leave its own -1 in place
  // too.
  double by_strtod = -1;
  const klreport::chars_read_s r = klreport::chars_to_double_by_strtod(first, last, hex, &by_strtod);
  double by_from_chars = -1;
  const std::from_chars_result f =
      std::from_chars(first, last, by_from_chars, hex ? std::chars_format::hex : std::chars_format::general);
  SCOPED_TRACE(text + (hex ? " (hex)" : ""));
  // Out of range still counts as read, so the end of the number is compared for 1e-400 as well.
  // Only invalid_argument means that no number stands at the start of the text.
  EXPECT_EQ(r.read, f.ec != std::errc::invalid_argument);
  if (!r.read) return;
  EXPECT_EQ(r.end - first, f.ptr - first);
  EXPECT_EQ(r.out_of_range, f.ec == std::errc::result_out_of_range);
  // NaN is unequal to itself, so EXPECT_EQ would fail on two matching readings. Neither sign nor
  // payload of the NaN is compared.
  if (std::isnan(by_from_chars)) {
    EXPECT_TRUE(std::isnan(by_strtod));
  } else {
    // Exact equality is meant: both readings must round to the same double, with no tolerance for
    // a difference in the last bit.
    EXPECT_EQ(by_strtod, by_from_chars);
  }
}

// Many rows sit where strtod alone would take more than std::from_chars: a leading blank, a plus
// sign, a 0x prefix. Others fix where the number ends: 1e+ stops after the 1, because an exponent
// needs digits, and 1.5.5 stops before the second point. Rows with a comma matter most in the
// comma locale, where strtod itself would read 1,5 as one and a half.
const char* const kDecimals[] = {"7.09",
                                 "5.30CA05",
                                 "6.0055",
                                 "2.0a",
                                 ".5",
                                 "5.",
                                 "1e5",
                                 "1e",
                                 "1e+",
                                 "-2.5",
                                 "+2.5",
                                 " 1",
                                 "0x1p3",
                                 "1e-310",
                                 "1e-400",
                                 "1e400",
                                 "4.9e-324",
                                 "2.4703282292062327e-324",
                                 "1.7976931348623159e308",
                                 "0e999",
                                 "inf",
                                 "INFINITY",
                                 "infinit",
                                 "nan",
                                 "nan(12)",
                                 "NaN(",
                                 "x",
                                 "",
                                 ".",
                                 "e5",
                                 "00000000000000000000000000001.5",
                                 "-",
                                 "-0x1p3",
                                 "--1",
                                 "- 1",
                                 "-inf",
                                 "1,5",
                                 "7.09,5",
                                 "1.5.5"};
// The hex format of std::from_chars knows no 0x prefix, so 0x1p3 reads as 0 and ends at the x,
// whereas strtod needs the prefix to read hex at all. 1p-1080 lies below the smallest double,
// 2^-1074, and 1p2000 above the largest.
const char* const kHex[] = {"1p3", "1.8p3",  "ffp-1", "1p-1080", "1p2000", "0x1p3", "p3",
                            "g",   "A.bP+2", "+1",    "-1p3",    "-0x1p3", "1,8p3"};

void expect_the_tables() {
  for (const char* text : kDecimals) expect_same(text, false);
  for (const char* text : kHex) expect_same(text, true);
}

TEST(CharsToDouble, AsFromChars) { expect_the_tables(); }

// strtod reads the locale's radix character; its copy of the text has it.
TEST(CharsToDouble, InACommaLocale) {
  if (klreport_test::use_comma_locale() == nullptr) GTEST_SKIP() << "no comma locale";
  expect_the_tables();
  // The locale belongs to the whole process, so it is set back for the tests that follow. Failed
  // expectations in the tables do not return early, which means this line is still reached after
  // them.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(CharsToDouble, RandomDecimals) {
  // The fixed seed gives the same sequence from the engine on each run, so a failing text comes up
  // again.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> digit(0, 9);
  std::uniform_int_distribution<int> length(1, 25);
  std::uniform_int_distribution<int> exponent(-340, 340);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
    // The index is a digit modulo the length, so the point lands before one of the first ten
    // digits and never after the last: a single digit 7 becomes .7.
    text.insert(static_cast<std::size_t>(digit(random)) % text.size(), ".");
    // Every second text gets an exponent. The range from -340 to 340 goes past both ends of
    // double, so underflow and overflow are met besides ordinary values.
    if (i % 2 == 0) text += "e" + std::to_string(exponent(random));
    expect_same(text, false);
  }
}

}  // namespace
