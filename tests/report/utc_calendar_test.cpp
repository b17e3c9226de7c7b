// The UTC calendar of the detector's clock: seconds to broken-down time and
// back, from 1970 to the end of 3000, whatever time zone the host sets.
#include "report/utc_calendar.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "support/host.h"

namespace {

// What the calendar fills for the checks.
std::tm g_broken_down;

// Puts back the host's TZ after a test that sets its own, also when an
// ASSERT ends the test early.
class UtcCalendar : public ::testing::Test {
 private:
  const klreport_test::environment_guard tz_{"TZ"};
};

TEST_F(UtcCalendar, GmtimeFrom1970ToTheEndOf3000) {
  struct {
    std::int64_t t;
    int year, mon, mday, hour, min, sec, wday, yday;
  } const valid[] = {
      {0, 70, 0, 1, 0, 0, 0, 4, 0},
      {951825600, 100, 1, 29, 12, 0, 0, 2, 59},
      {1580560496, 120, 1, 1, 12, 34, 56, 6, 31},
      {32535215999, 1100, 11, 31, 23, 59, 59, 3, 364},
  };
  for (const auto& c : valid) {
    const std::tm* tm = klreport::gmtime(&c.t, &g_broken_down);
    ASSERT_NE(tm, nullptr) << c.t;
    EXPECT_EQ((std::vector<int>{tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec, tm->tm_wday,
                                tm->tm_yday, tm->tm_isdst}),
              (std::vector<int>{c.year, c.mon, c.mday, c.hour, c.min, c.sec, c.wday, c.yday, 0}))
        << c.t;
  }
  for (const std::int64_t t :
       {std::int64_t{-1}, std::int64_t{32535216000}, std::int64_t{INT64_MIN}, std::int64_t{INT64_MAX}}) {
    EXPECT_EQ(klreport::gmtime(&t, &g_broken_down), nullptr) << t;
  }
}

// The calendar agrees with the C library's plain UTC over the whole printable
// range, and a leap-second time zone changes nothing: the detector's clock
// has no leap seconds.
TEST_F(UtcCalendar, IsPlainUtcWhateverTzSays) {
  klreport_test::set_environment("TZ", "UTC0");
  std::mt19937_64 rng(1986);
  std::uniform_int_distribution<std::int64_t> any_time(0, 32535215999);
  for (int i = 0; i < 200000; ++i) {
    const std::int64_t t = any_time(rng);
    const std::time_t plain = static_cast<std::time_t>(t);
    std::tm expected{};
    ASSERT_TRUE(klreport_test::c_library_utc(plain, &expected));
    const std::tm* got = klreport::gmtime(&t, &g_broken_down);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ((std::vector<int>{got->tm_year, got->tm_yday, got->tm_mon, got->tm_mday, got->tm_wday, got->tm_hour,
                                got->tm_min, got->tm_sec}),
              (std::vector<int>{expected.tm_year, expected.tm_yday, expected.tm_mon, expected.tm_mday, expected.tm_wday,
                                expected.tm_hour, expected.tm_min, expected.tm_sec}))
        << t;
    std::tm back = *got;
    ASSERT_EQ(klreport::_mkgmtime(&back), t);
  }
  klreport_test::set_environment("TZ", "right/UTC");
  const std::int64_t t = 1600000000;  // 13.09.2020 12:26:40 UTC
  const std::tm* tm = klreport::gmtime(&t, &g_broken_down);
  EXPECT_EQ((std::vector<int>{tm->tm_hour, tm->tm_min, tm->tm_sec}), (std::vector<int>{12, 26, 40}));
  std::tm noon{};
  noon.tm_year = 120;
  noon.tm_mon = 8;
  noon.tm_mday = 13;
  noon.tm_hour = 12;
  noon.tm_min = 26;
  noon.tm_sec = 40;
  EXPECT_EQ(klreport::_mkgmtime(&noon), t);
}

TEST_F(UtcCalendar, MkgmtimeCarriesFieldsOver) {
  struct {
    int year, mon, mday, hour, min, sec;
    std::int64_t t;
  } const cases[] = {
      {70, 0, 1, 0, 0, 0, 0},
      {121, 1, 31, 0, 0, 0, 1614729600},  // 31 Feb 2021 is 3 Mar 2021
      {121, 3, 31, 0, 0, 0, 1619827200},  // 31 Apr 2021 is 1 May 2021
      {121, -1, 1, 0, 0, 0, 1606780800},  // month -1 is December of 2020
      {120, 1, 1, 12, 34, 56, 1580560496},
      {120, 1, 1, 12, 33, 116, 1580560496},  // 116 s carry into the minute
      {69, 11, 31, 23, 59, 59, -1},          // a real time before 1970
      {1100, 11, 31, 23, 59, 59, 32535215999},
      {INT_MAX, 12, 1, 0, 0, 0, -1},  // the year cannot be represented
  };
  for (const auto& c : cases) {
    std::tm tm{};
    tm.tm_year = c.year;
    tm.tm_mon = c.mon;
    tm.tm_mday = c.mday;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    tm.tm_wday = 6;  // ignored
    tm.tm_yday = 300;
    EXPECT_EQ(klreport::_mkgmtime(&tm), c.t) << c.year << '-' << c.mon << '-' << c.mday;
  }
}

}  // namespace
