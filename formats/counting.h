// Counting statistics of a log: the periods (hours, days, months) with their
// uncertainties, and the tube-health check, the index of dispersion of the
// pulses over runs of equal intervals. Both take a stream of rows and keep
// fixed state; nothing is allocated.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

namespace klreport {

// ---- Periods ----------------------------------------------------------------

enum class period_E : std::uint8_t { hour, day, month };

// The rows that began in one UTC period [start, end). The rates are over
// the rows with a rate, as the summary's; the counts over every row.
struct period_s {
  std::int64_t start;
  std::int64_t end;
  std::uint32_t rows;
  std::uint32_t rows_with_rate;
  std::uint64_t pulses;
  std::uint64_t seconds;  // the intervals of every row
  double cpm;             // pulses x 60 / seconds
  double cpm_sigma;       // sqrt(pulses) x 60 / seconds
  double mean_usv_h;      // sum of rate x interval / sum of interval, the rows with a rate
  double mean_usv_h_sigma;
  float max_usv_h;
  std::int64_t max_time;  // end of the first row that reaches the maximum
  double dose_usv;        // sum of rate x interval / 3600
  double dose_usv_sigma;
  double rate_seconds;  // the intervals of the rows with a rate; 0: the means are not defined
};

using period_fn = void (*)(void* user, const period_s& period);

struct period_sum_s {
  period_E kind;
  period_fn emit;
  void* user;
  bool open;
  period_s current;
  double weighted_variance;  // sum of (interval x sigma)^2, in (uSv/h x s)^2
};

// Starts summing periods of `kind`, each handed to `emit` once its last row
// is in.
void period_begin(period_sum_s* p, period_E kind, period_fn emit, void* user);
// Closes the open period, if any, and opens the one that holds `began`.
void period_turn(period_sum_s* p, std::int64_t began);

// Adds a row: to the period its interval began in. A row of another period
// closes the open one, so a clock set back can give a period twice. Inline,
// as a picture sums each row into two or three kinds of period: a row of the
// open period is a compare with its bounds and a few sums, and only the
// turn to another period (calendar arithmetic, the means) is a call.
inline void period_row(period_sum_s* p, const klreport_row& row) {
  const std::int64_t began = row.time - static_cast<std::int64_t>(row.interval);
  if (!p->open || began < p->current.start || began >= p->current.end) period_turn(p, began);
  period_s& c = p->current;
  ++c.rows;
  c.pulses += row.pulses;
  c.seconds += row.interval;
  if (row.has_rate == 0) return;
  const double seconds = static_cast<double>(row.interval);
  if (c.rows_with_rate == 0 || row.usv_h > c.max_usv_h) {
    c.max_usv_h = row.usv_h;
    c.max_time = row.time;
  }
  ++c.rows_with_rate;
  c.rate_seconds += seconds;
  // The dose is summed in uSv as the rows come; each row's counts are
  // independent of the others', so their spreads add in squares.
  c.dose_usv += static_cast<double>(row.usv_h) * seconds / 3600.0;
  const double sigma = row.usv_h_sigma > 0 ? static_cast<double>(row.usv_h_sigma) * seconds : 0.0;
  p->weighted_variance += sigma * sigma;
}
// Hands on the open period.
void period_end(period_sum_s* p);

// ---- Tube health ------------------------------------------------------------

// Runs shorter than this are not tested; longer ones are cut into windows of
// at most kWindowRows rows, all alike in length.
constexpr std::uint32_t kMinRunRows = 30;
constexpr std::uint32_t kWindowRows = 200;
// Level of the whole log: the chance that a Poisson log has a window flagged.
constexpr double kDispersionLevel = 0.001;
// Windows one check keeps: enough for the largest log, 32767 rows in windows
// of 30.
constexpr std::uint32_t kMaxWindows = 1100;

struct dispersion_window_s {
  std::uint16_t rows;
  double statistic;  // (rows - 1) x D: the squared deviations over the mean
};

struct dispersion_s {
  std::uint64_t run[2 * kWindowRows];  // pulses of the run not yet in a window
  std::uint32_t run_rows;
  std::uint32_t run_interval;
  std::uint32_t windows;  // windows kept
  std::uint32_t dropped;  // windows beyond kMaxWindows, not tested
  std::uint32_t empty;    // windows without a pulse: no dispersion to test
  dispersion_window_s window[kMaxWindows];
};

// What the check found.
struct dispersion_result_s {
  std::uint32_t windows;   // windows tested
  std::uint32_t rows;      // the rows in them
  std::uint32_t min_rows;  // the shortest window and the longest
  std::uint32_t max_rows;
  std::uint32_t over;   // flagged above the band: noise or a varying source
  std::uint32_t under;  // flagged below it: a saturated or stuck counter
  std::uint32_t empty;  // windows without a pulse, not tested
  double dispersion;    // combined D: sum of the statistics over sum of (rows - 1); 0 without windows
  double level;         // per window: kDispersionLevel / windows
  // The band of D within which a window of max_rows rows is not flagged.
  double band_low;
  double band_high;
};

void dispersion_begin(dispersion_s* d);
// A data row of `pulses` in `interval` seconds; a row of another interval
// than the run's ends the run and starts one.
void dispersion_row(dispersion_s* d, std::uint64_t pulses, std::uint32_t interval);
// Anything between two rows that can change what the tube sees or how the
// rows are timed: an event, an alarm, an interval change, a new timestamp.
void dispersion_break(dispersion_s* d);
// Closes the last run and flags the windows.
dispersion_result_s dispersion_end(dispersion_s* d);

}  // namespace klreport
