// The tube-health check on pulses generated with fixed seeds, and the
// period sums against sums done here.
#include "formats/counting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Poisson counts of mean `mean` from a seeded generator, by multiplying
// uniforms (Knuth): the same numbers with every standard library.
class poisson_source {
 public:
  explicit poisson_source(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t operator()(double mean) {
    const double limit = std::exp(-mean);
    std::uint64_t k = 0;
    double product = uniform();
    while (product > limit) {
      ++k;
      product *= uniform();
    }
    return k;
  }

 private:
  double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  std::mt19937_64 engine_;
};

// The check is 20 KB: one on the heap per test, as the summary keeps one in
// its static state.
struct check_s {
  check_s() : d(new klreport::dispersion_s) { klreport::dispersion_begin(d.get()); }
  klreport::dispersion_result_s end() { return klreport::dispersion_end(d.get()); }
  std::unique_ptr<klreport::dispersion_s> d;
};

// A Poisson log of any length is flagged with a chance of at most 0.1 %:
// 100 logs of 32,000 rows, means from a fraction of a pulse to 60 per row,
// give no flag, and their combined D lies within a few of its standard
// deviations, sqrt(2 / rows), of 1.
TEST(Dispersion, PoissonLogsAreNotFlagged) {
  std::uint32_t flagged = 0;
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE(seed);
    poisson_source pulses(seed);
    const double mean = 0.6 * static_cast<double>(seed);
    check_s c;
    for (int i = 0; i < 32000; ++i) klreport::dispersion_row(c.d.get(), pulses(mean), 60);
    const klreport::dispersion_result_s r = c.end();
    EXPECT_EQ(r.windows, 160U);
    EXPECT_EQ(r.rows, 32000U);
    EXPECT_NEAR(r.level, 0.001 / 160, 1e-15);
    flagged += r.over + r.under;
    EXPECT_NEAR(r.dispersion, 1.0, 4 * std::sqrt(2.0 / 32000));
  }
  EXPECT_EQ(flagged, 0U);
}

// Over-dispersed: the rate switching between two levels within the windows,
// as a source moved near and away or noise pulses would make it. Under-
// dispersed: the same count every row, as a stuck or saturated counter.
TEST(Dispersion, SwitchingRatesAndConstantPulsesAreFlagged) {
  poisson_source pulses(7);
  check_s over;
  for (int i = 0; i < 6000; ++i) klreport::dispersion_row(over.d.get(), pulses((i / 25) % 2 == 0 ? 20.0 : 30.0), 60);
  const klreport::dispersion_result_s o = over.end();
  EXPECT_EQ(o.windows, 30U);
  EXPECT_EQ(o.over, 30U);
  EXPECT_EQ(o.under, 0U);
  EXPECT_GT(o.dispersion, 1.5);  // 1 + 5^2 / 25 expected

  check_s under;
  for (int i = 0; i < 1000; ++i) klreport::dispersion_row(under.d.get(), 40, 60);
  const klreport::dispersion_result_s u = under.end();
  EXPECT_EQ(u.windows, 5U);
  EXPECT_EQ(u.under, 5U);
  EXPECT_EQ(u.over, 0U);
  EXPECT_EQ(u.dispersion, 0.0);

  // A steady log with one run of a stuck count: only its window.
  check_s one;
  for (int i = 0; i < 2000; ++i) klreport::dispersion_row(one.d.get(), i >= 600 && i < 800 ? 25 : pulses(25.0), 60);
  const klreport::dispersion_result_s r = one.end();
  EXPECT_EQ(r.windows, 10U);
  EXPECT_EQ(r.under, 1U);
  EXPECT_EQ(r.over, 0U);
}

// Runs and windows: what breaks a run, and how a run is cut.
TEST(Dispersion, RunsAreCutIntoWindowsOfLikeLength) {
  const struct {
    const char* what;
    std::vector<int> runs;  // rows per run, a break between runs; negative: of another interval, no break
    std::uint32_t windows;
    std::uint32_t rows;
  } cases[] = {
      {"too short", {29}, 0, 0},
      {"just long enough", {30}, 1, 30},
      {"two short runs are no window", {20, 20}, 0, 0},
      {"one full window", {200}, 1, 200},
      {"split in like halves", {230}, 2, 230},
      {"two full windows", {400}, 2, 400},
      {"a full one and two halves", {401}, 3, 401},
      {"an interval change ends a run", {100, -29}, 1, 100},
      {"each run its windows", {250, 31, 10}, 3, 281},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    check_s check;
    poisson_source pulses(3);
    std::uint32_t interval = 60;
    for (std::size_t run = 0; run < c.runs.size(); ++run) {
      if (run > 0 && c.runs[run] > 0) klreport::dispersion_break(check.d.get());
      if (c.runs[run] < 0) interval = 600;
      for (int i = 0; i < std::abs(c.runs[run]); ++i) klreport::dispersion_row(check.d.get(), pulses(30.0), interval);
    }
    const klreport::dispersion_result_s r = check.end();
    EXPECT_EQ(r.windows, c.windows);
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_EQ(r.over + r.under, 0U);
  }
}

TEST(Dispersion, WindowsWithoutAPulseAreNotTested) {
  check_s c;
  for (int i = 0; i < 100; ++i) klreport::dispersion_row(c.d.get(), 0, 10);
  const klreport::dispersion_result_s r = c.end();
  EXPECT_EQ(r.windows, 0U);
  EXPECT_EQ(r.empty, 1U);
  EXPECT_EQ(r.dispersion, 0.0);
}

// A window of counts m - a and m + a in turn has the statistic n a^2 / m,
// D = n a^2 / (m (n - 1)): exact in doubles for these powers of two, from a
// few pulses to counts on either side of 2^44, where the window's sum is
// made another way.
TEST(Dispersion, AlternatingCountsGiveTheirIndexAtEveryMagnitude) {
  const struct {
    std::uint64_t mean, step;
  } kCases[] = {
      {64, 8},
      {(std::uint64_t{1} << 44) - 2048, 1024},  // every count below 2^44
      {std::uint64_t{1} << 44, 1024},           // half of them at 2^44 and above
      {std::uint64_t{1} << 50, std::uint64_t{1} << 26},
  };
  constexpr int kRows = 30;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mean);
    check_s check;
    for (int i = 0; i < kRows; ++i) {
      klreport::dispersion_row(check.d.get(), i % 2 == 0 ? c.mean - c.step : c.mean + c.step, 60);
    }
    const klreport::dispersion_result_s r = check.end();
    ASSERT_EQ(r.windows, 1U);
    const double a = static_cast<double>(c.step);
    EXPECT_DOUBLE_EQ(r.dispersion, kRows * a * a / static_cast<double>(c.mean) / (kRows - 1));
  }
}

// ---- Periods -----------------------------------------------------------------

klreport_row row(std::int64_t end, std::uint64_t pulses, std::uint32_t interval, float usv_h, float sigma) {
  return klreport_row{end, pulses, interval, usv_h < 0 ? 0 : 1, usv_h, 0, sigma};
}

void collect(void* user, const klreport::period_s& p) {
  static_cast<std::vector<klreport::period_s>*>(user)->push_back(p);
}

std::vector<klreport::period_s> periods(klreport::period_E kind, const std::vector<klreport_row>& rows) {
  std::vector<klreport::period_s> out;
  klreport::period_sum_s sum;
  klreport::period_begin(&sum, kind, collect, &out);
  for (const klreport_row& r : rows) klreport::period_row(&sum, r);
  klreport::period_end(&sum);
  return out;
}

constexpr std::int64_t kJan31 = 1801353600;  // 2027-01-31T00:00:00Z
constexpr std::int64_t kDay = 86400;

// Each period against the sums of its rows worked out here: a row belongs
// to the period its interval began in.
TEST(Periods, SumTheRowsThatBeganInThem) {
  std::vector<klreport_row> rows;
  // Ten-minute rows from 2027-01-31 22:00 to 2027-02-01 02:00, one without
  // a rate; every rate 0.1 + i / 1000, sigma 0.01.
  for (int i = 0; i < 24; ++i) {
    const float rate = i == 5 ? -1.0F : 0.1F + static_cast<float>(i) / 1000.0F;
    rows.push_back(row(kJan31 + 22 * 3600 + (i + 1) * 600, 20 + static_cast<std::uint64_t>(i), 600, rate, 0.01F));
  }
  for (const auto kind : {klreport::period_E::hour, klreport::period_E::day, klreport::period_E::month}) {
    const std::vector<klreport::period_s> got = periods(kind, rows);
    const std::size_t per = kind == klreport::period_E::hour ? 6 : 12;  // rows per period: both days, both months
    ASSERT_EQ(got.size(), rows.size() / per);
    for (std::size_t p = 0; p < got.size(); ++p) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " period " << p);
      std::uint64_t pulses = 0;
      double rate_seconds = 0;
      double dose = 0;
      double variance = 0;
      float max = -1;
      for (std::size_t i = p * per; i < (p + 1) * per; ++i) {
        pulses += rows[i].pulses;
        if (rows[i].has_rate == 0) continue;
        rate_seconds += 600;
        dose += static_cast<double>(rows[i].usv_h) * 600 / 3600;
        variance += std::pow(static_cast<double>(rows[i].usv_h_sigma) * 600, 2);
        max = std::max(max, rows[i].usv_h);
      }
      const klreport::period_s& g = got[p];
      EXPECT_EQ(g.rows, per);
      EXPECT_EQ(g.pulses, pulses);
      EXPECT_EQ(g.seconds, per * 600);
      EXPECT_DOUBLE_EQ(g.cpm, pulses * 60.0 / (per * 600));
      EXPECT_DOUBLE_EQ(g.cpm_sigma, std::sqrt(static_cast<double>(pulses)) * 60.0 / (per * 600));
      EXPECT_DOUBLE_EQ(g.dose_usv, dose);
      EXPECT_DOUBLE_EQ(g.mean_usv_h, dose * 3600 / rate_seconds);
      EXPECT_DOUBLE_EQ(g.mean_usv_h_sigma, std::sqrt(variance) / rate_seconds);
      EXPECT_DOUBLE_EQ(g.dose_usv_sigma, std::sqrt(variance) / 3600);
      EXPECT_EQ(g.max_usv_h, max);
    }
  }
  // The bounds: hours, the days of 31 January and 1 February, and the
  // months January (31 days) and February 2027 (28).
  EXPECT_EQ(periods(klreport::period_E::hour, rows)[2].start, kJan31 + kDay);
  EXPECT_EQ(periods(klreport::period_E::day, rows)[1].start, kJan31 + kDay);
  EXPECT_EQ(periods(klreport::period_E::day, rows)[1].end, kJan31 + 2 * kDay);
  const std::vector<klreport::period_s> months = periods(klreport::period_E::month, rows);
  EXPECT_EQ(months[0].start, kJan31 - 30 * kDay);
  EXPECT_EQ(months[0].end, kJan31 + kDay);
  EXPECT_EQ(months[1].end, kJan31 + 29 * kDay);
}

TEST(Periods, MonthsOfLeapYearsAndCenturies) {
  const struct {
    std::int64_t day;  // days since 1970 of a day in the month
    std::int64_t start, end;
  } cases[] = {
      {11016, 10988, 11017},     // 2000-02-29, a leap day: February 2000 has 29 days
      {-25510, -25536, -25508},  // 1900-02-27: a century, 28 days
      {21241, 21215, 21244},     // 2028-02-27: 29 days
      {-1, -31, 0},              // December 1969
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    const std::vector<klreport::period_s> got =
        periods(klreport::period_E::month, {row(c.day * kDay + 60, 1, 60, 0.1F, 0.01F)});
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0].start, c.start * kDay);
    EXPECT_EQ(got[0].end, c.end * kDay);
  }
}

// A clock set back gives an earlier period again, after the later one.
TEST(Periods, ARowOfAnotherPeriodClosesTheOpenOne) {
  const std::vector<klreport::period_s> got = periods(
      klreport::period_E::hour,
      {row(7200 + 60, 3, 60, 0.1F, 0.01F), row(3600 + 60, 4, 60, 0.2F, 0.02F), row(7200 + 120, 5, 60, 0.3F, 0.03F)});
  ASSERT_EQ(got.size(), 3U);
  EXPECT_EQ(got[0].start, 7200);
  EXPECT_EQ(got[1].start, 3600);
  EXPECT_EQ(got[2].pulses, 5U);
  EXPECT_TRUE(periods(klreport::period_E::day, {}).empty());
}

}  // namespace
