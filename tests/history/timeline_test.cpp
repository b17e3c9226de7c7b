// Periods of a timeline and the times the command reads and writes.
#include "history/timeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klreport_history_test {
namespace {

using namespace klreport_history;

struct period_case_s {
  const char* time;
  every_E every;
  const char* start;
  const char* end;
};

TEST(Timeline, PeriodsAreUtcHoursDaysAndMonths) {
  // The cases sit on edges: a day and a month that end in the next year, a leap day, and a time
  // before 1970. 23:30 on 1969-12-31 is -1800 s, and its hour starts at -3600: rounding toward
  // zero would give 1970.
  const period_case_s cases[] = {
      {"2026-12-20T09:59:59Z", every_E::hour, "2026-12-20T09:00:00Z", "2026-12-20T10:00:00Z"},
      {"2026-12-31T23:00:00Z", every_E::day, "2026-12-31T00:00:00Z", "2027-01-01T00:00:00Z"},
      {"2028-02-29T12:00:00Z", every_E::month, "2028-02-01T00:00:00Z", "2028-03-01T00:00:00Z"},
      {"2026-12-05", every_E::month, "2026-12-01T00:00:00Z", "2027-01-01T00:00:00Z"},
      {"1969-12-31T23:30", every_E::hour, "1969-12-31T23:00:00Z", "1970-01-01T00:00:00Z"},
      {"2026-12-20T09Z", every_E::hour, "2026-12-20T09:00:00Z", "2026-12-20T10:00:00Z"},
  };
  for (const period_case_s& c : cases) {
    std::int64_t t = 0;
    ASSERT_TRUE(parse_time(c.time, &t)) << c.time;
    const std::int64_t start = period_start(t, c.every);
    EXPECT_EQ(iso_time(start), c.start) << c.time;
    // The end is computed from the period's start, not from the time inside it.
    EXPECT_EQ(iso_time(period_end(start, c.every)), c.end) << c.time;
  }
}

TEST(Timeline, TimesThatDoNotRead) {
  std::int64_t t = 0;
  // Among these are a month and an hour out of range, a space for the T, an offset other than Z,
  // single digits and text left over after a valid time.
  for (const char* bad : {"", "2026-13-01", "2026-12-20T25:00", "2026-12-20 09:00", "20.12.2026", "2026-12-20Tx",
                          "2026-12-20T09:00:00+01:00", "2026-12-20T9", "2026-12-20T09:5", "2026-12-20Z1"}) {
    EXPECT_FALSE(parse_time(bad, &t)) << bad;
  }
}

// A negative rate makes a row without one: has_rate is false, though the negative number is still
// stored. `end` is the row's end, so the row starts at end - interval.
stored_row_s row(std::int64_t end, std::uint32_t interval, std::uint64_t pulses, float rate) {
  stored_row_s s;
  s.row.time = end;
  s.row.interval = interval;
  s.row.pulses = pulses;
  s.row.rate.has_rate = rate >= 0;
  s.row.rate.usv_h = rate;
  return s;
}

TEST(Timeline, AggregateOfAHour) {
  // Two 10-minute rows start in hour 9 (the second ends at 10:00 sharp),
  // one without a rate; one 30-minute row starts in hour 10.
  const std::int64_t nine = 1797757200;  // 2026-12-20T09:00:00Z
  const std::vector<stored_row_s> rows = {row(nine + 3000, 600, 100, 0.1f), row(nine + 3600, 600, 300, 0.3f),
                                          row(nine + 4200, 600, 5, -1.0f), row(nine + 3600 + 1800, 1800, 50, 0.05f)};
  const std::vector<period_s> p = aggregate(rows, every_E::hour);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].start, nine);
  EXPECT_EQ(p[0].rows, 2);
  EXPECT_EQ(p[0].seconds, 1200);
  EXPECT_EQ(p[0].pulses, 400u);
  EXPECT_NEAR(p[0].usv_h, 0.2, 1e-7);
  // The relative uncertainty of 400 pulses is 1 / sqrt(400) = 1/20, so 0.2 gives 0.01.
  EXPECT_NEAR(p[0].usv_h_sigma, 0.2 / 20.0, 1e-7);
  EXPECT_NEAR(p[0].usv_h_max, 0.3, 1e-7);
  EXPECT_NEAR(p[0].dose_usv, 0.2 * 1200 / 3600, 1e-7);
  EXPECT_EQ(p[1].rows, 2);
  EXPECT_EQ(p[1].seconds, 2400);
  // The row without a rate counts in the 600 + 1800 = 2400 s but not in the rated seconds. The
  // mean is taken over the rated 1800 s and stays 0.05; over all 2400 s it would be 0.0375.
  EXPECT_EQ(p[1].rated_seconds, 1800);
  EXPECT_NEAR(p[1].usv_h, 0.05, 1e-7);
}

}  // namespace
}  // namespace klreport_history_test
