// The parsing primitives: hexadecimal and BCD readers, the tokenizer, the
// number reader and the bounded formatters.
#include "analysis/primitives.h"

#include <gtest/gtest.h>
#include <locale.h>  // strtod_l, the reference of the number reader

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/test_state.h"

namespace {

struct hconv_case {
  std::string text;  // may hold NULs; hconv reads exactly `l` characters of it
  std::uint16_t l;
  std::uint32_t value;
};

TEST(Primitives, Hconv) {
  using std::string;
  const hconv_case cases[] = {
      {"1234", 4, 0x3412},
      {"1234", 0, 0x3412},
      {"563412", 0, 0x123456},
      {"78563412", 8, 0x12345678},
      {"FFFFFFFF", 0, 0xFFFFFFFF},
      {"123456", 2, 0x12},                   // only `l` characters
      {"123", 0, 0},                         // odd length
      {"12345", 5, 0},                       //
      {"", 0, 0},                            //
      {"0102030405", 10, 0x04030201},        // more than four pairs: the first four
      {"0102030405060708", 16, 0x04030201},  //
      {"ff", 2, 0xFF},
      {"FF", 2, 0xFF},
      {"1z", 2, 0x01},  // a pair ends at its first non-digit
      {"zz", 2, 0x00},
      {" f", 2, 0x0F},  // white space and a sign as strtoul takes them
      {"+f", 2, 0x0F},
      {"-1", 2, 0xFFFFFFFF},           // strtoul's -1 fills all 32 bits
      {"-100", 4, 0xFFFFFFFF},         // and is OR-ed over what came before
      {"00-1", 4, 0xFFFFFF00},         // or shifted by what comes after
      {string("12\0\0", 4), 4, 0x12},  // past a short line's end the row reads NUL
      {string("1\0"
              "34",
              4),
       4, 0x3401},  // a digit and a NUL: the digit
      {string("\0"
              "134",
              4),
       4, 0x3400},  // a pair that begins with NUL: 0
      {string("12\0"
              "34",
              5),
       0, 0x12},  // l = 0 measures up to the terminator
  };
  for (const hconv_case& c : cases) {
    EXPECT_EQ(klreport::hconv(c.text.data(), c.l), c.value) << '"' << c.text << "\" l=" << c.l;
  }
}

TEST(Primitives, Npe16ReadsLittleEndianAndAdvances) {
  const std::uint8_t bytes[] = {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF};
  const std::uint8_t* p = bytes;
  EXPECT_EQ(klreport::npe16(&p), 0x1234);
  EXPECT_EQ(p, bytes + 2);
  EXPECT_EQ(klreport::npe16(&p), 0x8000);
  EXPECT_EQ(klreport::npe16(&p), 0xFFFF);
  EXPECT_EQ(p, bytes + 6);
}

TEST(Primitives, Bcd2bin) {
  const std::uint8_t cases[][2] = {{0x00, 0},  {0x09, 9},  {0x10, 10},  {0x59, 59},
                                   {0x99, 99}, {0x1A, 20}, {0xA0, 100}, {0xFF, 165}};
  for (const auto& c : cases) EXPECT_EQ(klreport::bcd2bin(c[0]), c[1]) << std::hex << int{c[0]};
}

TEST(Primitives, Strsep) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a  b", {"a", "", "b"}}, {"a\tb ", {"a", "b", ""}}, {"", {""}}, {"abc", {"abc"}}, {" ", {"", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE('"' + c.first + '"');
    std::vector<char> line(c.first.begin(), c.first.end());
    line.push_back('\0');
    char* rest = line.data();
    std::vector<std::string> tokens;
    while (char* token = klreport::strsep(&rest, " \t")) tokens.emplace_back(token);
    EXPECT_EQ(tokens, c.second);
    EXPECT_EQ(rest, nullptr);
    EXPECT_EQ(klreport::strsep(&rest, " \t"), nullptr);
  }
}

struct split_case {
  std::string line;
  std::size_t n;
  std::vector<std::string> fields;
  bool null_slot;  // a null slot follows the fields
};

TEST(Primitives, SplitTokens) {
  const split_case cases[] = {
      {" Version\t6.10  x ", 8, {"Version", "6.10", "x"}, true},
      {"a b c d e f g h i", 8, {"a", "b", "c", "d", "e", "f", "g", "h"}, false},
      {"a b c", 3, {"a", "b", "c"}, false},    // N slots exactly filled
      {"a b c ", 3, {"a", "b", "c"}, false},   //
      {"a b c d", 3, {"a", "b", "c"}, false},  // N + 1 fields: the rest stays unsplit
      {"a b", 3, {"a", "b"}, true},
      {"   \t ", 8, {}, true},  // blanks only
      {"", 8, {}, true},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE('"' + c.line + "\" n=" + std::to_string(c.n));
    std::vector<char> line(c.line.begin(), c.line.end());
    line.push_back('\0');
    char untouched = 0;
    std::vector<char*> slots(c.n + 1, &untouched);

    EXPECT_EQ(klreport::split_tokens(line.data(), slots.data(), c.n), c.fields.size());

    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      ASSERT_NE(slots[i], nullptr);
      EXPECT_STREQ(slots[i], c.fields[i].c_str());
    }
    const std::size_t after = c.fields.size();
    if (c.null_slot) {
      EXPECT_EQ(slots[after], nullptr);
    } else {
      EXPECT_EQ(after, c.n);
    }
    for (std::size_t i = c.null_slot ? after + 1 : after; i <= c.n; ++i) {
      EXPECT_EQ(slots[i], &untouched) << "slot " << i;
    }
  }
  // The rest after the N-th token is left as it was.
  char line[] = "a b c d e";
  char* slots[2];
  klreport::split_tokens(line, slots, 2);
  EXPECT_STREQ(line + 4, "c d e");
}

TEST(Primitives, Strtof) {
  struct {
    const char* text;
    float value;
    std::ptrdiff_t consumed;
  } const cases[] = {
      {"6.10", 6.1F, 4},  {"7.09CA05", 7.09F, 4}, {"  1.5x", 1.5F, 5}, {"1.00xxx", 1.0F, 4},
      {"-2.5", -2.5F, 4}, {"abc", 0.0F, 0},       {"", 0.0F, 0},
  };
  for (const auto& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(klreport::strtof(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  EXPECT_EQ(klreport::strtof("6.10", nullptr), 6.1F);
  // Narrowed to single precision: not the double value of the text.
  EXPECT_NE(static_cast<double>(klreport::strtof("7.09", nullptr)), 7.09);
}

// The reader is glibc's strtod of the C locale, narrowed: the same value (any
// NaN for a NaN, whose payload nothing prints) and the same end, on the hard
// cases and on texts made of the characters a number can be written with.
TEST(Primitives, StrtofReadsAsStrtodOfTheCLocale) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "the reference, glibc's strtod_l, is not in this C library";
#else
  const locale_t c_numeric = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  ASSERT_NE(c_numeric, nullptr);
  auto agrees = [&](const std::string& text) {
    char* end = nullptr;
    char* expected_end = nullptr;
    const float value = klreport::strtof(text.c_str(), &end);
    const auto expected = static_cast<float>(strtod_l(text.c_str(), &expected_end, c_numeric));
    const bool same = std::isnan(expected) ? std::isnan(value) && std::signbit(value) == std::signbit(expected)
                                           : std::memcmp(&value, &expected, sizeof value) == 0;
    EXPECT_TRUE(same) << '"' << text << "\" gives " << value << ", strtod " << expected;
    EXPECT_EQ(end - text.c_str(), expected_end - text.c_str()) << '"' << text << '"';
  };
  const std::vector<std::vector<std::string>> hard = {
      {"6.10", " \t\v\f\r\n+7.09", "--5", "+-5", "-+5", "- 5", ".5", "5.", ".", "-.e1", "1e", "1e+", "1e-x"},
      {"0x", "0x.", "0x.p1", "0x-1", "0x+1", "0x1p", "0x1p-", "0X1.8P1", "0x.8p1", "0xg", "00x1"},
      {"inf", "-INF", "infinit", "Infinity", "nan", "-nan", "NaN(12)", "nan(", "nan()", "nan(a b)"},
      {"1e400", "-1e400", "1e-400", "-1e-400", "0.000000000000000000000000000000000000000000001e-300",
       "1000000000000000000000000000000000000000000000000000000000000e300", "0e999999", "0x1p99999", "0x1p-99999",
       "0x0.0000000000000001p-1070"},
      {"3.4028235677973366e38", "3.4028235677973362e38", "1.00000005960464477539062500000000001",
       "1.000000059604644775390625", "2.2250738585072011e-308", "1.401298464324817e-45", "7.006492321624085e-46"},
  };
  for (const auto& group : hard) {
    for (const std::string& text : group) agrees(text);
  }
  std::mt19937 rng(61);
  const std::string alphabet = "0123456789000111..eEpPxX+-aAfFiInNtTyY() \t";
  std::uniform_int_distribution<std::size_t> length(1, 14);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int i = 0; i < 200000; ++i) {
    std::string text(length(rng), ' ');
    for (char& ch : text) ch = alphabet[pick(rng)];
    if (i % 2 == 0) text[0] = '0', text[1 % text.size()] = 'x';  // half of them hexadecimal
    agrees(text);
  }
  freelocale(c_numeric);
#endif
}

TEST(Primitives, C99SnprintfCutsAndReturnsTheFullLength) {
  struct {
    std::size_t size;
    const char* arg;
    const char* written;
    int length;
  } const cases[] = {
      {12, "fifteen chars!!", "fifteen cha", 15},
      {16, "fifteen chars!!", "fifteen chars!!", 15},
      {15, "fifteen chars!!", "fifteen chars!", 15},
      {1, "fifteen chars!!", "", 15},
      {0, "fifteen chars!!", "########", 15},  // nothing written
      {8, "", "", 0},
  };
  for (const auto& c : cases) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    buffer[8] = '\0';
    EXPECT_EQ(klreport::c99_snprintf(buffer, c.size, "%s", c.arg), c.length) << c.size;
    EXPECT_STREQ(buffer, c.written) << c.size;
  }
  // A cut output with several arguments is measured from the start of the list.
  char buffer[4];
  EXPECT_EQ(klreport::c99_snprintf(buffer, sizeof buffer, "%s-%d-%s", "abcdef", 42, "xyz"), 13);
  EXPECT_STREQ(buffer, "abc");
}

TEST(Primitives, ShitCutsTo255AndReusesOneBuffer) {
  const std::string long_text(300, 'm');
  const char* first = klreport::shit(klreport_test::test_state(), "parse_x: %s", long_text.c_str());
  EXPECT_EQ(std::string(first), ("parse_x: " + long_text).substr(0, 255));

  const std::string exact(255 - 9, 'e');
  EXPECT_EQ(std::string(klreport::shit(klreport_test::test_state(), "parse_x: %s", exact.c_str())),
            "parse_x: " + exact);

  const char* second = klreport::shit(klreport_test::test_state(), "parse_y: %u", 7U);
  EXPECT_EQ(second, first);
  EXPECT_STREQ(first, "parse_y: 7");
}

}  // namespace
