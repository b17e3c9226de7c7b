// The chunked output of the formats made from the records: every byte reaches
// the sink once and in order, whatever the chunk boundaries, and numbers read
// the same in every locale.
#include "formats/sink_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/utc_text.h"
#include "support/comma_locale.h"
#include "support/test_state.h"

namespace {

using klreport::kSinkChunkCapacity;

// Keeps the deliveries apart instead of joining them at once, so a test can check the size of each
// chunk as well as the whole text. all_terminated starts true and one delivery without a closing
// zero turns it false for good.
struct deliveries_s {
  std::vector<std::string> chunks;
  bool all_terminated = true;
};

// Reads text[length], one past the counted bytes: a sink callback may rely on a zero there, so a
// chunk buffer needs a byte beyond the chunk's capacity. The text is copied, as the buffer may be
// reused after the call.
void collect(void* user, const char* text, std::size_t length) {
  auto& d = *static_cast<deliveries_s*>(user);
  d.chunks.emplace_back(text, length);
  if (text[length] != '\0') d.all_terminated = false;
}

std::string joined(const deliveries_s& d) {
  std::string all;
  for (const std::string& c : d.chunks) all += c;
  return all;
}

// The text that `write` makes, through a sink.
template <typename F>
std::string written(F write) {
  deliveries_s d;
  // The sink belongs to the shared test state, so each use must be closed before the next is
  // opened. The text is joined only after sink_close, because bytes that have not filled a chunk
  // may still be waiting until then.
  klreport::sink_open(klreport_test::test_formats().sink, collect, &d);
  write();
  klreport::sink_close(klreport_test::test_formats().sink);
  return joined(d);
}

TEST(SinkWriter, DeliversEveryByteInOrderAcrossChunkBoundaries) {
  // Each kind of put meets a chunk boundary at least once.
  const std::string long_text(2 * kSinkChunkCapacity + 3, 'x');
  std::string expected;
  deliveries_s d;
  klreport::sink_open(klreport_test::test_formats().sink, collect, &d);
  // Stops with 1 to 7 bytes free in the first chunk, whatever the capacity. With a capacity of
  // 100, say, the last i is 91, 98 bytes are written and 2 are free, so the ten digits that follow
  // have to be split.
  for (std::size_t i = 0; i + 7 < kSinkChunkCapacity; i += 7) {
    klreport::sink_put(klreport_test::test_formats().sink, "abcdefg", 7);
    expected += "abcdefg";
  }
  klreport::sink_put_unsigned(klreport_test::test_formats().sink, 1234567890);  // crosses the first boundary
  expected += "1234567890";
  // At two chunks and three bytes this one put crosses at least two boundaries, wherever in a
  // chunk it starts.
  klreport::sink_put(klreport_test::test_formats().sink, long_text.data(), long_text.size());
  expected += long_text;
  // The <= makes one put more than a chunk holds, so a boundary falls inside the loop however full
  // the chunk was before. The changing letters let a lost or swapped byte show.
  for (std::size_t i = 0; i <= kSinkChunkCapacity; ++i) {  // fills a chunk one byte at a time
    klreport::sink_put_char(klreport_test::test_formats().sink, static_cast<char>('a' + i % 26));
    expected += static_cast<char>('a' + i % 26);
  }
  // Asked before the close, so the count must include bytes that are still waiting in the chunk.
  EXPECT_EQ(klreport::sink_written(klreport_test::test_formats().sink), expected.size());
  klreport::sink_close(klreport_test::test_formats().sink);

  EXPECT_EQ(joined(d), expected);
  EXPECT_TRUE(d.all_terminated);
  for (const std::string& c : d.chunks) EXPECT_LE(c.size(), kSinkChunkCapacity);
  // The close must not add an empty delivery after the last full chunk.
  for (const std::string& c : d.chunks) EXPECT_FALSE(c.empty());
}

// A callback is not called with a length of zero just because an output was opened and closed.
TEST(SinkWriter, NothingWrittenMeansNoDelivery) {
  deliveries_s d;
  klreport::sink_open(klreport_test::test_formats().sink, collect, &d);
  klreport::sink_close(klreport_test::test_formats().sink);
  EXPECT_TRUE(d.chunks.empty());
}

TEST(SinkWriter, WithoutASinkTheTextIsCountedAndDropped) {
  klreport::sink_open(klreport_test::test_formats().sink, nullptr, nullptr);
  // Longer than one chunk, so the writer has to make room at least once although there is no
  // callback to take the text.
  const std::string text(kSinkChunkCapacity + 10, 'y');
  klreport::sink_put(klreport_test::test_formats().sink, text.data(), text.size());
  EXPECT_EQ(klreport::sink_written(klreport_test::test_formats().sink), text.size());
  klreport::sink_close(klreport_test::test_formats().sink);
  // A later output starts from nothing.
  EXPECT_EQ(written([] { klreport::sink_put(klreport_test::test_formats().sink, "z"); }), "z");
}

// The smallest signed value is the delicate one: its magnitude, 9223372036854775808, does not fit
// in int64_t, so plain negation would overflow. The largest unsigned value has 20 digits, the
// longest text an integer can need here.
TEST(SinkWriter, Integers) {
  EXPECT_EQ(written([] { klreport::sink_put_unsigned(klreport_test::test_formats().sink, 0); }), "0");
  EXPECT_EQ(written([] {
              klreport::sink_put_unsigned(klreport_test::test_formats().sink,
                                          std::numeric_limits<std::uint64_t>::max());
            }),
            "18446744073709551615");
  EXPECT_EQ(written([] { klreport::sink_put_signed(klreport_test::test_formats().sink, -1); }), "-1");
  EXPECT_EQ(written([] {
              klreport::sink_put_signed(klreport_test::test_formats().sink, std::numeric_limits<std::int64_t>::min());
            }),
            "-9223372036854775808");
  EXPECT_EQ(written([] {
              klreport::sink_put_signed(klreport_test::test_formats().sink, std::numeric_limits<std::int64_t>::max());
            }),
            "9223372036854775807");
}

TEST(SinkWriter, ShortestFloatTexts) {
  // Floats must be shortened as floats: 0.1F widened to double first would come out as
  // 0.10000000149011612. The exponent form appears where it is the shorter one, as 1e-05 against
  // 0.00001.
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.101469F, "0.101469"}, {40.17057F, "40.17057"},   {0.0F, "0"},   {300.0F, "300"},
      {1e-05F, "1e-05"},       {16777216.0F, "16777216"}, {0.1F, "0.1"}, {3.4028235e38F, "3.4028235e+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written([&] { EXPECT_TRUE(klreport::sink_put_shortest(klreport_test::test_formats().sink, c.value)); }),
              c.text);
  }
}

// Every text reads back to the very float it was made from.
TEST(SinkWriter, ShortestFloatReadsBackExactly) {
  // The fixed seed makes a failure repeat on the next run with the same standard library.
  std::mt19937 random(20261220);
  std::uniform_real_distribution<float> rates(0.0F, 200.0F);
  for (int i = 0; i < 20000; ++i) {
    // Even turns draw from 0 to 200, odd turns from 0 to 0.0002, so that both plain and exponent
    // texts come up.
    const float value = i % 2 == 0 ? rates(random) : rates(random) / 1e6F;
    const std::string text = written([&] { klreport::sink_put_shortest(klreport_test::test_formats().sink, value); });
    // No draw is negative, so a failed parse, which leaves this value alone, cannot pass for a
    // match.
    float back = -1;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    // The parse must end at the text's end; otherwise stray characters after a good number would
    // go unnoticed.
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(back, value) << text;
  }
}

// For infinity and NaN the writer returns false and adds no bytes, which leaves the caller free to
// write something else in that place. One value goes in as a float and the other as a double, to
// try both types.
TEST(SinkWriter, NotFiniteHasNoJsonNumber) {
  const std::string text = written([] {
    EXPECT_FALSE(
        klreport::sink_put_shortest(klreport_test::test_formats().sink, std::numeric_limits<float>::infinity()));
    EXPECT_FALSE(
        klreport::sink_put_shortest(klreport_test::test_formats().sink, std::numeric_limits<double>::quiet_NaN()));
  });
  EXPECT_EQ(text, "");
}

TEST(SinkWriter, FixedDecimals) {
  // The nearest float differs from 0.123456 by less than 4e-9, so six decimals hide the
  // difference.
  EXPECT_EQ(written([] { klreport::sink_put_fixed6(klreport_test::test_formats().sink, 0.123456F); }), "0.123456");
  EXPECT_EQ(written([] { klreport::sink_put_fixed(klreport_test::test_formats().sink, 1.0 / 3.0, 6); }), "0.333333");
  EXPECT_EQ(written([] { klreport::sink_put_fixed(klreport_test::test_formats().sink, 2.5, 0); }),
            "2");  // ties to even
  // 1234567.0625 is exact in binary, so it lies truly halfway between .062 and .063 and goes to
  // the even digit, 2.
  EXPECT_EQ(written([] { klreport::sink_put_fixed(klreport_test::test_formats().sink, 1234567.0625, 3); }),
            "1234567.062");
}

TEST(SinkWriter, NumbersKeepTheirPointInACommaLocale) {
  // Made before the locale is changed, so that it covers each way out of the test, the skip
  // included.
  const klreport_test::numeric_locale_guard guard;
  if (klreport_test::use_comma_locale() == nullptr) GTEST_SKIP() << "no comma locale can be made";
  // The printf family takes its decimal point from the numeric locale, so a writer built on it
  // would give 0,5 here.
  EXPECT_EQ(written([] {
              klreport::sink_put_shortest(klreport_test::test_formats().sink, 0.5F);
              klreport::sink_put_char(klreport_test::test_formats().sink, ' ');
              klreport::sink_put_shortest(klreport_test::test_formats().sink, 1234.5);
              klreport::sink_put_char(klreport_test::test_formats().sink, ' ');
              klreport::sink_put_fixed(klreport_test::test_formats().sink, 0.25, 2);
              klreport::sink_put_char(klreport_test::test_formats().sink, ' ');
              klreport::sink_put_fixed6(klreport_test::test_formats().sink, 1.5F);
            }),
            "0.5 1234.5 0.25 1.500000");
}

TEST(UtcText, IsoAndReadableTimes) {
  // The order of the cases matters, because both formatters keep state in the shared utc object:
  // the last second of a day is followed by the first of the next, then by a time one day back.
  // Sorting the table would lose that step back.
  const struct {
    std::int64_t ts;
    const char* iso;
    const char* readable;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z", "1970-01-01 00:00:00 UTC"},
      {1797758430, "2026-12-20T09:20:30Z", "2026-12-20 09:20:30 UTC"},
      // The day of the time before is kept: its last second, the next day.
      {1797811199, "2026-12-20T23:59:59Z", "2026-12-20 23:59:59 UTC"},
      {1797811200, "2026-12-21T00:00:00Z", "2026-12-21 00:00:00 UTC"},
      {1797724799, "2026-12-19T23:59:59Z", "2026-12-19 23:59:59 UTC"},
      {951782400, "2000-02-29T00:00:00Z", "2000-02-29 00:00:00 UTC"},
      {32535215999, "3000-12-31T23:59:59Z", "3000-12-31 23:59:59 UTC"},
      // Times the reports cannot print have no text here either.
      {-1, "", ""},
      {32535216000, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    char out[klreport::kUtcTextLength + 1] = {};
    // Returns the length of the text, 0 for a time outside 1970 to 3000. The strings are built
    // from that length, so text left in out by the call before does not leak into an empty result.
    const std::size_t n = klreport::format_utc_iso(klreport_test::test_formats().utc, out, c.ts);
    EXPECT_EQ(std::string(out, n), c.iso);
    const std::size_t m = klreport::format_utc_readable(klreport_test::test_formats().utc, out, c.ts);
    EXPECT_EQ(std::string(out, m), c.readable);
  }
}

}  // namespace
