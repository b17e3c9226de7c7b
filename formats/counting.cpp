#include "formats/counting.h"

#include <cmath>
#include <cstring>

#include "formats/chi_square.h"

namespace klreport {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;
constexpr double kSecondsPerHour = 3600.0;

// Days since 1970-01-01 of a proleptic Gregorian date, and back: the
// calendar in whole 400-year eras of 146097 days, March first, so that the
// leap day ends a year.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2 ? 1 : 0);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// The UTC period of `kind` that holds the second `t`: its start and end.
void period_of(period_E kind, std::int64_t t, std::int64_t* start, std::int64_t* end) {
  if (kind == period_E::hour || kind == period_E::day) {
    const std::int64_t length = kind == period_E::hour ? kHour : kDay;
    *start = floor_div(t, length) * length;
    *end = *start + length;
    return;
  }
  std::int64_t y = 0;
  unsigned m = 0;
  civil_from_days(floor_div(t, kDay), &y, &m);
  *start = days_from_civil(y, m, 1) * kDay;
  *end = (m == 12 ? days_from_civil(y + 1, 1, 1) : days_from_civil(y, m + 1, 1)) * kDay;
}

void open_period(period_sum_s& p, std::int64_t t) {
  std::memset(&p.current, 0, sizeof p.current);
  period_of(p.kind, t, &p.current.start, &p.current.end);
  p.weighted_variance = 0;
  p.open = true;
}

void close_period(period_sum_s& p) {
  if (!p.open) return;
  period_s& c = p.current;
  if (c.seconds > 0) {
    const double seconds = static_cast<double>(c.seconds);
    c.cpm = static_cast<double>(c.pulses) * 60.0 / seconds;
    c.cpm_sigma = std::sqrt(static_cast<double>(c.pulses)) * 60.0 / seconds;
  }
  if (c.rate_seconds > 0) {
    const double spread = std::sqrt(p.weighted_variance);
    c.mean_usv_h = c.dose_usv * kSecondsPerHour / c.rate_seconds;
    c.mean_usv_h_sigma = spread / c.rate_seconds;
    c.dose_usv_sigma = spread / kSecondsPerHour;
  }
  p.open = false;
  p.emit(p.user, c);
}

}  // namespace

void period_begin(period_sum_s* p, period_E kind, period_fn emit, void* user) {
  std::memset(p, 0, sizeof *p);
  p->kind = kind;
  p->emit = emit;
  p->user = user;
}

void period_turn(period_sum_s* p, std::int64_t began) {
  close_period(*p);
  open_period(*p, began);
}

void period_end(period_sum_s* p) { close_period(*p); }

// ---- Tube health ------------------------------------------------------------

namespace {

// The sum of a window's pulses as a double, added in order. With every
// count below 2^44, as a log's are unless a row carries the pulses of very
// many before it, each partial sum of at most 2 x kWindowRows counts is an
// integer below 2^53, which a double holds exactly: the sum in 64 bits is
// then the same number, without a chain of additions each waiting for the
// last.
double pulse_sum(const std::uint64_t* pulses, std::uint32_t n, bool* small) {
  std::uint64_t total = 0;
  std::uint64_t any = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    total += pulses[i];
    any |= pulses[i];
  }
  static_assert(2 * kWindowRows <= 1U << 9, "the partial sums stay below 2^53");
  *small = any >> 44 == 0;
  if (*small) return static_cast<double>(total);
  double sum = 0;
  for (std::uint32_t i = 0; i < n; ++i) sum += static_cast<double>(pulses[i]);
  return sum;
}

// A count as a double; below 2^63 its signed conversion is the same number,
// and one instruction.
double as_double(std::uint64_t pulses, bool small) {
  return small ? static_cast<double>(static_cast<std::int64_t>(pulses)) : static_cast<double>(pulses);
}

void add_window(dispersion_s& d, const std::uint64_t* pulses, std::uint32_t n) {
  bool small = false;
  const double sum = pulse_sum(pulses, n, &small);
  if (sum == 0) {
    ++d.empty;
    return;
  }
  const double mean = sum / n;
  double squares = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const double deviation = as_double(pulses[i], small) - mean;
    squares += deviation * deviation;
  }
  if (d.windows == kMaxWindows) {
    ++d.dropped;
    return;
  }
  d.window[d.windows++] = dispersion_window_s{static_cast<std::uint16_t>(n), squares / mean};
}

// A run holds at most two windows' rows; a full buffer gives its first
// window, so the rows left at the run's end (at least kWindowRows once a
// window was given) split into windows of like length.
void end_run(dispersion_s& d) {
  const std::uint32_t m = d.run_rows;
  d.run_rows = 0;
  if (m < kMinRunRows) return;
  const std::uint32_t count = (m + kWindowRows - 1) / kWindowRows;
  std::uint32_t from = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t to = m * (i + 1) / count;
    add_window(d, d.run + from, to - from);
    from = to;
  }
}

}  // namespace

void dispersion_begin(dispersion_s* d) {
  d->run_rows = 0;
  d->run_interval = 0;
  d->windows = 0;
  d->dropped = 0;
  d->empty = 0;
}

void dispersion_row(dispersion_s* d, std::uint64_t pulses, std::uint32_t interval) {
  if (d->run_rows > 0 && interval != d->run_interval) end_run(*d);
  d->run_interval = interval;
  d->run[d->run_rows++] = pulses;
  if (d->run_rows < 2 * kWindowRows) return;
  add_window(*d, d->run, kWindowRows);
  std::memmove(d->run, d->run + kWindowRows, kWindowRows * sizeof d->run[0]);
  d->run_rows = kWindowRows;
}

void dispersion_break(dispersion_s* d) { end_run(*d); }

dispersion_result_s dispersion_end(dispersion_s* d) {
  end_run(*d);
  dispersion_result_s r{};
  r.windows = d->windows;
  r.empty = d->empty;
  if (r.windows == 0) return r;
  r.level = kDispersionLevel / r.windows;
  const double tail = 0.5 * r.level;
  double statistic = 0;
  double freedom = 0;
  for (std::uint32_t i = 0; i < d->windows; ++i) {
    const dispersion_window_s& w = d->window[i];
    const double k = w.rows - 1.0;
    // Beyond the band is where the tail beyond the statistic holds less
    // than half the level: one tail function per window, not two quantiles.
    if (w.statistic < k) {
      if (chi_square_below(w.statistic, k) < tail) ++r.under;
    } else if (chi_square_above(w.statistic, k) < tail) {
      ++r.over;
    }
    statistic += w.statistic;
    freedom += k;
    r.rows += w.rows;
    if (r.min_rows == 0 || w.rows < r.min_rows) r.min_rows = w.rows;
    if (w.rows > r.max_rows) r.max_rows = w.rows;
  }
  r.dispersion = statistic / freedom;
  const double k = r.max_rows - 1.0;
  r.band_low = chi_square_lower_quantile(tail, k) / k;
  r.band_high = chi_square_upper_quantile(tail, k) / k;
  return r;
}

}  // namespace klreport
