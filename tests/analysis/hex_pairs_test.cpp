// Hexadecimal pairs are read from a digit table where both characters are
// hexadecimal digits and by strtoul otherwise. Here hconv runs against a
// reader that takes every pair through strtoul, for every pair of bytes, and
// a dump line with pairs that only strtoul reads must load the same log as
// the same line written in plain digits.
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/primitives.h"
#include "support/transcript_builder.h"

namespace {

std::uint32_t plain_hconv(const char* s, std::uint16_t l) {
  if (l == 0) l = static_cast<std::uint16_t>(std::strlen(s));
  if (l % 2 != 0) return 0;
  std::uint32_t value = 0;
  for (; l != 0; l = static_cast<std::uint16_t>(l - 2)) {
    const char pair[] = {s[l - 2], s[l - 1], '\0'};
    value = (value << 8) | static_cast<std::uint32_t>(std::strtoul(pair, nullptr, 16));
  }
  return value;
}

TEST(HexPairs, EveryPairReadsAsStrtoulReadsIt) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const char text[] = {static_cast<char>(first), static_cast<char>(second), '\0'};
      ASSERT_EQ(klreport::hconv(text, 2), plain_hconv(text, 2)) << first << " " << second;
    }
  }
}

TEST(HexPairs, LongerTextsReadAsStrtoulReadsThem) {
  static const char kAlphabet[] = "0123456789abcdefABCDEFxX+- \t\nzg";
  std::mt19937 random(16);
  for (int i = 0; i < 100000; ++i) {
    char text[12] = {};
    const std::size_t length = random() % 11;
    for (std::size_t k = 0; k < length; ++k) text[k] = kAlphabet[random() % (sizeof kAlphabet - 1)];
    const auto l = static_cast<std::uint16_t>(random() % 3 == 0 ? 0 : random() % 11);
    ASSERT_EQ(klreport::hconv(text, l), plain_hconv(text, l)) << '"' << text << "\" l=" << l;
  }
}

std::string hex2(unsigned b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b & 0xFFU);
  return text;
}

// A firmware 7.09 transcript whose single dump line is `data` (64 characters)
// with the checksum of `bytes`; the log is the first 31 of them.
std::string transcript_with_line(const std::string& data, const std::vector<std::uint8_t>& bytes) {
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  klreport_test::transcript_s t;
  t.log.assign(bytes.begin(), bytes.end());
  t.size = 31;
  std::vector<std::string> lines = t.lines();
  lines.back() = data + hex2(sum);
  return klreport_test::join(lines);
}

TEST(HexPairs, ADumpLineOfOddPairsLoadsWhatStrtoulReads) {
  // An interval of 60 s, then pairs that strtoul reads past a blank, a tab, a
  // sign or a prefix, or stops early in.
  const std::vector<std::string> pairs = {"F5", "0B", " 5", "+7", "-1", "0x", "0X", "\t3",
                                          " a", "1g", "2G", "-0", "+0", "x1", " 0", "12"};
  std::string odd;
  std::string plain;
  std::vector<std::uint8_t> bytes;
  for (std::size_t k = 0; k < 32; ++k) {
    const std::string& pair = k < pairs.size() ? pairs[k] : pairs[k % 4 + 2];
    const auto b = static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16));
    odd += pair;
    plain += hex2(b);
    bytes.push_back(b);
  }
  UnmanagedWrap::MyKLNativeWrapper reader;
  const std::string expected = reader.ParseReport(transcript_with_line(plain, bytes), false);
  ASSERT_EQ(expected.find("Error"), std::string::npos) << expected;
  EXPECT_EQ(reader.ParseReport(transcript_with_line(odd, bytes), false), expected);
  EXPECT_EQ(reader.ParseReport(transcript_with_line(odd, bytes), true),
            reader.ParseReport(transcript_with_line(plain, bytes), true));
}

}  // namespace
