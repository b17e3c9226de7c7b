#include "pictures/time_axis.h"

#include <ctime>

#include "report/decimal.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kWeek = 7 * kSecondsPerDay;
// 1970-01-05, the first Monday of the clock: weeks are counted from it.
constexpr std::int64_t kFirstMonday = 4 * kSecondsPerDay;

enum class unit_E { second, month, year };

struct step_s {
  unit_E unit;
  std::int64_t n;  // seconds, months or years
};

// Round steps, finest first. Every sub-day step divides a day, so its ticks
// fall on the same times of day on every day.
constexpr step_s kSteps[] = {
    {unit_E::second, 1},
    {unit_E::second, 2},
    {unit_E::second, 5},
    {unit_E::second, 10},
    {unit_E::second, 15},
    {unit_E::second, 30},
    {unit_E::second, kMinute},
    {unit_E::second, 2 * kMinute},
    {unit_E::second, 5 * kMinute},
    {unit_E::second, 10 * kMinute},
    {unit_E::second, 15 * kMinute},
    {unit_E::second, 30 * kMinute},
    {unit_E::second, kHour},
    {unit_E::second, 2 * kHour},
    {unit_E::second, 3 * kHour},
    {unit_E::second, 6 * kHour},
    {unit_E::second, 12 * kHour},
    {unit_E::second, kSecondsPerDay},
    {unit_E::second, 2 * kSecondsPerDay},
    {unit_E::second, kWeek},
    {unit_E::month, 1},
    {unit_E::month, 2},
    {unit_E::month, 3},
    {unit_E::month, 6},
    {unit_E::year, 1},
    {unit_E::year, 2},
    {unit_E::year, 5},
    {unit_E::year, 10},
    {unit_E::year, 20},
    {unit_E::year, 50},
    {unit_E::year, 100},
    {unit_E::year, 200},
    {unit_E::year, 500},
};

constexpr char kMonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Seconds of the first of month `month_index` (years * 12 + month - 1).
std::int64_t month_start(std::int64_t month_index) {
  std::tm t{};
  t.tm_year = static_cast<int>(month_index / 12 - 1900);
  t.tm_mon = static_cast<int>(month_index % 12);
  t.tm_mday = 1;
  return klreport::_mkgmtime(&t);  // qualified: Windows' C library has one too
}

// The first of the months (or Januaries) from `t0` on that are multiples of
// `per` months; false when t0 has no calendar date.
bool first_calendar_tick(std::int64_t t0, std::int64_t per, std::int64_t* month_index) {
  std::tm broken_down;
  const std::tm* broken = gmtime(&t0, &broken_down);
  if (broken == nullptr) return false;
  std::int64_t m = (std::int64_t{broken->tm_year} + 1900) * 12 + broken->tm_mon;
  if (month_start(m) < t0) ++m;
  *month_index = m + floor_mod(-m, per);
  return true;
}

// The tick times of `step` in [t0, t1], at most `capacity` of them; returns
// how many there are, or capacity + 1 when there are more.
std::size_t tick_times(const step_s& step, std::int64_t t0, std::int64_t t1, std::int64_t* out, std::size_t capacity) {
  std::size_t count = 0;
  if (step.unit == unit_E::second) {
    const std::int64_t origin = step.n == kWeek ? kFirstMonday : 0;
    for (std::int64_t t = t0 + floor_mod(origin - t0, step.n); t <= t1; t += step.n) {
      if (count == capacity) return capacity + 1;
      out[count++] = t;
    }
    return count;
  }
  const std::int64_t per = step.unit == unit_E::year ? 12 * step.n : step.n;
  std::int64_t m = 0;
  if (!first_calendar_tick(t0, per, &m)) return capacity + 1;
  for (std::int64_t t = month_start(m); t >= 0 && t <= t1; m += per, t = month_start(m)) {
    if (count == capacity) return capacity + 1;
    out[count++] = t;
  }
  return count;
}

char* put_date(char* o, const std::tm& t) {
  const auto year = static_cast<unsigned>(t.tm_year + 1900);
  put_pair(o, year / 100);
  put_pair(o + 2, year % 100);
  o[4] = '-';
  put_pair(o + 5, static_cast<unsigned>(t.tm_mon + 1));
  o[7] = '-';
  put_pair(o + 8, static_cast<unsigned>(t.tm_mday));
  return o + 10;
}

char* put_year(char* o, const std::tm& t) { return put_decimal(o, static_cast<std::uint64_t>(t.tm_year + 1900)); }

char* put_month_name(char* o, const std::tm& t) {
  for (int i = 0; i < 3; ++i) *o++ = kMonthNames[t.tm_mon * 3 + i];
  return o;
}

char* put_clock(char* o, const std::tm& t, bool seconds) {
  put_pair(o, static_cast<unsigned>(t.tm_hour));
  o[2] = ':';
  put_pair(o + 3, static_cast<unsigned>(t.tm_min));
  if (!seconds) return o + 5;
  o[5] = ':';
  put_pair(o + 6, static_cast<unsigned>(t.tm_sec));
  return o + 8;
}

// Label and second line of a tick; the second line names the day (sub-day
// steps) or the year (longer steps) where it differs from the tick before.
void label_tick(time_tick_s* tick, const step_s& step, const std::tm& t, const std::tm* before) {
  char* label = tick->label;
  char* context = tick->context;
  const bool new_year = before == nullptr || before->tm_year != t.tm_year;
  if (step.unit == unit_E::year) {
    label = put_year(label, t);
  } else if (step.unit == unit_E::month) {
    label = put_month_name(label, t);
    if (new_year) context = put_year(context, t);
  } else if (step.n >= kSecondsPerDay) {
    label = put_month_name(label, t);
    *label++ = ' ';
    label = put_decimal(label, static_cast<std::uint64_t>(t.tm_mday));
    if (new_year) context = put_year(context, t);
  } else {
    label = put_clock(label, t, step.n < kMinute);
    if (new_year || before->tm_yday != t.tm_yday) context = put_date(context, t);
  }
  *label = '\0';
  *context = '\0';
}

std::int64_t nominal_seconds(const step_s& step) {
  switch (step.unit) {
    case unit_E::month: return step.n * 30 * kSecondsPerDay;
    case unit_E::year: return step.n * 365 * kSecondsPerDay;
    case unit_E::second: break;
  }
  return step.n;
}

}  // namespace

time_ticks_s time_ticks(std::int64_t t0, std::int64_t t1, std::size_t max_ticks) {
  if (max_ticks > kMaxTimeTicks) max_ticks = kMaxTimeTicks;
  if (max_ticks < 2) max_ticks = 2;
  time_ticks_s result{};
  std::int64_t times[kMaxTimeTicks];
  for (const step_s& step : kSteps) {
    const std::size_t count = tick_times(step, t0, t1, times, max_ticks);
    if (count > max_ticks) continue;
    result.count = count;
    result.step = nominal_seconds(step);
    std::tm before{};
    for (std::size_t i = 0; i < count; ++i) {
      time_tick_s& tick = result.ticks[i];
      tick.t = times[i];
      std::tm broken_down;
      const std::tm* broken = gmtime(&times[i], &broken_down);
      if (broken == nullptr) continue;  // no calendar date: left without a label
      const std::tm now = *broken;
      label_tick(&tick, step, now, i == 0 ? nullptr : &before);
      before = now;
    }
    return result;
  }
  return result;
}

namespace {

// The units of spans and intervals, largest first.
struct unit_s {
  std::int64_t seconds;
  const char* name;
};
constexpr unit_s kUnits[] = {{kSecondsPerDay, " d"}, {kHour, " h"}, {kMinute, " min"}, {1, " s"}};
constexpr std::size_t kUnitCount = sizeof kUnits / sizeof kUnits[0];

char* put_count(char* out, std::int64_t count, const unit_s& unit) {
  out = put_decimal(out, static_cast<std::uint64_t>(count));
  for (const char* n = unit.name; *n != '\0'; ++n) *out++ = *n;
  return out;
}

}  // namespace

std::size_t format_span(char* out, std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char* o = out;
  std::size_t i = 0;
  while (i + 1 < kUnitCount && seconds < kUnits[i].seconds) ++i;
  for (std::size_t shown = 0; shown < 2 && i < kUnitCount; ++shown, ++i) {
    const std::int64_t q = seconds / kUnits[i].seconds;
    seconds -= q * kUnits[i].seconds;
    if (shown == 1 && q == 0) break;
    if (shown == 1) *o++ = ' ';
    o = put_count(o, q, kUnits[i]);
  }
  *o = '\0';
  return static_cast<std::size_t>(o - out);
}

std::size_t format_interval(char* out, std::uint32_t seconds) {
  // 0 is a whole number of days too, but reads as no time at all in seconds.
  std::size_t i = 0;
  while (i + 1 < kUnitCount && (seconds == 0 || seconds % kUnits[i].seconds != 0)) ++i;
  char* o = put_count(out, seconds / kUnits[i].seconds, kUnits[i]);
  *o = '\0';
  return static_cast<std::size_t>(o - out);
}

}  // namespace klreport
