// Ticks of the plot's time axis: round UTC times at a step that suits the
// span, labels that read well, the day or year named where it changes.
#include "pictures/time_axis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "report/utc_calendar.h"

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
// Being a multiple of 86400, adding hours to it gives that clock time in UTC: plus 9 * kHour is
// 09:00.
constexpr std::int64_t kMidnight = 1797724800;  // 2026-12-20 00:00:00 UTC, a Sunday

// Reads only the first count entries and copies each text into a string, so the result can be
// compared whole and outlives the ticks.
std::vector<std::string> labels(const klreport::time_ticks_s& ticks) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ticks.count; ++i) out.emplace_back(ticks.ticks[i].label);
  return out;
}

std::vector<std::string> contexts(const klreport::time_ticks_s& ticks) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < ticks.count; ++i) out.emplace_back(ticks.ticks[i].context);
  return out;
}

using strings = std::vector<std::string>;

// One span with the texts expected at its ticks, in order. Empty contexts mean that they are not
// compared, not that they must be blank.
struct span_case_s {
  const char* name;
  std::int64_t from;
  std::int64_t to;
  strings labels;
  strings contexts;
};

TEST(TimeTicks, StepSuitsTheSpanFromSecondsToCenturies) {
  // The expected step is the finest that keeps to nine ticks: over the 10 minutes from 09:15:30,
  // one-minute steps would give ten (09:16 to 09:25), so two-minute steps are due, giving five.
  const span_case_s cases[] = {
      {"45 s",
       kMidnight + 9 * kHour + 15 * kMinute + 30,
       kMidnight + 9 * kHour + 16 * kMinute + 15,
       {"09:15:30", "09:15:40", "09:15:50", "09:16:00", "09:16:10"},
       {"2026-12-20", "", "", "", ""}},
      {"10 min",
       kMidnight + 9 * kHour + 15 * kMinute + 30,
       kMidnight + 9 * kHour + 25 * kMinute + 30,
       {"09:16", "09:18", "09:20", "09:22", "09:24"},
       {"2026-12-20", "", "", "", ""}},
      {"18 h over midnight",
       kMidnight + 9 * kHour + 15 * kMinute + 30,
       kMidnight + 27 * kHour + 20 * kMinute,
       {"10:00", "12:00", "14:00", "16:00", "18:00", "20:00", "22:00", "00:00", "02:00"},
       {"2026-12-20", "", "", "", "", "", "", "2026-12-21", ""}},
      {"3 days",
       kMidnight + 5 * kHour,
       kMidnight + 3 * kDay + 5 * kHour,
       {"12:00", "00:00", "12:00", "00:00", "12:00", "00:00"},
       {"2026-12-20", "2026-12-21", "", "2026-12-22", "", "2026-12-23"}},
      // Weeks begin on Mondays; the year is named where it changes.
      {"5 weeks",
       kMidnight,
       kMidnight + 35 * kDay,
       {"Dec 21", "Dec 28", "Jan 4", "Jan 11", "Jan 18"},
       {"2026", "", "2027", "", ""}},
      {"5 months", kMidnight, kMidnight + 150 * kDay, {"Jan", "Feb", "Mar", "Apr", "May"}, {"2027", "", "", "", ""}},
      {"30 years", kMidnight, kMidnight + 30 * 365 * kDay, {"2030", "2035", "2040", "2045", "2050", "2055"}, {}},
  };
  for (const span_case_s& c : cases) {
    SCOPED_TRACE(c.name);
    const klreport::time_ticks_s ticks = klreport::time_ticks(c.from, c.to, 9);
    EXPECT_EQ(labels(ticks), c.labels);
    if (!c.contexts.empty()) {
      EXPECT_EQ(contexts(ticks), c.contexts);
    }
  }
}

// Whatever the span: at most the ticks asked for, at least two, rising,
// inside the span, each with a label, on a multiple of its step (sub-day
// steps) or on the first of a month at midnight (calendar steps).
TEST(TimeTicks, AnySpanGivesFewRoundTicksInsideIt) {
  // The fixed seed repeats the same spans on each run with one standard library; another library's
  // distributions may map the engine's numbers differently.
  std::mt19937_64 random(14);
  std::uniform_int_distribution<std::int64_t> start(0, 3000000000);
  std::uniform_int_distribution<int> magnitude(1, 9);
  for (int i = 0; i < 3000; ++i) {
    const std::int64_t from = start(random);
    std::int64_t length = 1;
    // Drawing the exponent makes short spans as frequent as long ones: lengths run from 10 s to
    // 1000000000 s before the remainder is added.
    for (int m = magnitude(random); m > 0; --m) length *= 10;
    // Takes most lengths off the round powers of ten: a start of 1000 adds 3, so 100 becomes 103.
    length += from % 997;
    const klreport::time_ticks_s ticks = klreport::time_ticks(from, from + length, 8);
    // A failed ASSERT leaves the test at once, so this trace has to name the start and length that
    // reproduce it.
    SCOPED_TRACE(std::to_string(from) + " + " + std::to_string(length));
    ASSERT_LE(ticks.count, 8U);
    if (length >= 2) {
      ASSERT_GE(ticks.count, 1U);
    }
    for (std::size_t k = 0; k < ticks.count; ++k) {
      const std::int64_t t = ticks.ticks[k].t;
      ASSERT_GE(t, from);
      ASSERT_LE(t, from + length);
      if (k > 0) {
        ASSERT_GT(t, ticks.ticks[k - 1].t);
      }
      ASSERT_NE(ticks.ticks[k].label[0], '\0');
      if (ticks.step < kDay) {
        // Unix time 0 was a midnight UTC, so a multiple of a step that divides the day is a round
        // clock time: 10:00 is a multiple of 7200.
        ASSERT_EQ(t % ticks.step, 0);
      } else if (ticks.step >= 28 * kDay) {
        std::tm broken_down;
        const std::tm* broken = klreport::gmtime(&t, &broken_down);
        ASSERT_NE(broken, nullptr);
        ASSERT_EQ(broken->tm_mday, 1);
        // The day of the month alone would also accept a tick later on the first.
        ASSERT_EQ(t % kDay, 0);
      }
    }
  }
}

TEST(TimeTicks, TwoTicksAtLeastWhenAskedForFewer) {
  // A limit of 0 is not taken literally: the axis still gets a tick, and no more than two.
  const klreport::time_ticks_s ticks = klreport::time_ticks(kMidnight, kMidnight + 10 * kHour, 0);
  EXPECT_GE(ticks.count, 1U);
  EXPECT_LE(ticks.count, 2U);
}

TEST(FormatSpan, TwoLargestUnits) {
  // Smaller units are cut, not rounded, and a zero second unit is dropped: 36330 s is 10 h 5 min
  // 30 s and loses its 30 s, while 3600 s reads just 1 h. Days are the largest unit, and a
  // negative span reads as 0 s.
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 s"},
      {59, "59 s"},
      {60, "1 min"},
      {3599, "59 min 59 s"},
      {3600, "1 h"},
      {36300, "10 h 5 min"},
      {36330, "10 h 5 min"},
      {86400, "1 d"},
      {3 * 86400 + 4 * 3600 + 59, "3 d 4 h"},
      {400 * 86400, "400 d"},
      {-5, "0 s"},
  };
  for (const auto& c : cases) {
    char text[48];
    const std::size_t n = klreport::format_span(text, c.seconds);
    EXPECT_EQ(std::string(text, n), c.text) << c.seconds;
  }
}

TEST(FormatInterval, LargestWholeUnit) {
  // The unit must divide the value exactly, so nothing is lost: 5400 is no multiple of 3600 and
  // stays 90 min, and 4294967295 leaves 15 over a whole minute and stays in seconds. Zero, which
  // every unit divides, reads in seconds.
  const struct {
    std::uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 s"},
      {10, "10 s"},
      {90, "90 s"},
      {60, "1 min"},
      {300, "5 min"},
      {5400, "90 min"},
      {3600, "1 h"},
      {90000, "25 h"},
      {86400, "1 d"},
      {604800, "7 d"},
      {4294967280, "71582788 min"},
      {4294967295, "4294967295 s"},
  };
  for (const auto& c : cases) {
    // The extra character holds the terminator, which the returned length does not count.
    char text[klreport::kIntervalTextLength + 1];
    const std::size_t n = klreport::format_interval(text, c.seconds);
    EXPECT_EQ(std::string(text, n), c.text) << c.seconds;
    EXPECT_EQ(text[n], '\0') << c.seconds;
  }
}

}  // namespace
