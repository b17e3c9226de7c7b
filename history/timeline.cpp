/*
 * Groups stored rows into UTC periods and converts between UTC seconds and ISO text. aggregate()
 * finds each row's period from the start of its interval, add_row() sums into it, and finish()
 * derives the mean and its uncertainty once all rows are in. Dates go through civil_from_days()
 * one way and days_from_civil() the other, so the two must count days from the same origin,
 * 1970-01-01.
 */
#include "history/timeline.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>

#include "history/civil_date.h"

namespace klreport_history {
namespace {

constexpr std::int64_t kDay = 86400;

// C++ division rounds toward zero; this rounds down, so times before 1970 land in the right
// period. floor_div(-1, 86400) is 0 with a remainder and unlike signs, hence -1: the day before
// the epoch.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Turns days since 1970-01-01 into a Gregorian date, counting years from 1 March so that the leap
// day comes last. Day 0 gives yoe 369, doy 306 and mp 10, which is 1 January; January and February
// belong to the next calendar year, so 1600 + 369 + 1 is 1970.
void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

void add_row(period_s* p, const stored_row_s& s) {
  const row_s& r = s.row;
  ++p->rows;
  p->seconds += r.interval;
  p->pulses += r.pulses;
  // A row without a rate still counts in rows, seconds and pulses, but stays out of the dose and
  // the rated sums that the mean is made from.
  if (!r.rate.has_rate) return;
  const double rate = r.rate.usv_h;
  if (!p->has_rate || rate > p->usv_h_max) p->usv_h_max = rate;
  p->has_rate = true;
  // The rate is per hour and the interval in seconds: 0.12 uSv/h over 600 s adds 0.02 uSv.
  p->dose_usv += rate * r.interval / 3600.0;
  p->rated_seconds += r.interval;
  p->rated_pulses += r.pulses;
}

void finish(period_s* p) {
  if (!p->has_rate) return;
  // Weighted by time: 600 s at 0.12 and 1800 s at 0.20 make 0.12 uSv in 2400 s, a mean of 0.18 and
  // not 0.16. With 900 pulses the sigma is 0.18 / 30 = 0.006. The guards give 0 where there is
  // nothing to divide by.
  p->usv_h = p->rated_seconds > 0 ? p->dose_usv * 3600.0 / static_cast<double>(p->rated_seconds) : 0.0;
  p->usv_h_sigma = p->rated_pulses > 0 ? p->usv_h / std::sqrt(static_cast<double>(p->rated_pulses)) : 0.0;
}

}  // namespace

// On false, *every is left as it was; "none" is not accepted as a name.
bool every_of(const std::string& name, every_E* every) {
  if (name == "hour")
    *every = every_E::hour;
  else if (name == "day")
    *every = every_E::day;
  else if (name == "month")
    *every = every_E::month;
  else
    return false;
  return true;
}

std::int64_t period_start(std::int64_t time, every_E every) {
  switch (every) {
    case every_E::hour: return floor_div(time, 3600) * 3600;
    case every_E::day: return floor_div(time, kDay) * kDay;
    case every_E::month: {
      std::int64_t y = 0;
      unsigned m = 0, d = 0;
      civil_from_days(floor_div(time, kDay), &y, &m, &d);
      return days_from_civil(y, m, 1) * kDay;
    }
    case every_E::none: break;
  }
  return time;
}

// Expects a value from period_start(): hours and days just add their length. For none the end
// equals the start.
std::int64_t period_end(std::int64_t start, every_E every) {
  switch (every) {
    case every_E::hour: return start + 3600;
    case every_E::day: return start + kDay;
    case every_E::month: {
      std::int64_t y = 0;
      unsigned m = 0, d = 0;
      civil_from_days(floor_div(start, kDay), &y, &m, &d);
      // December goes to January of the next year, so month 13 is not passed on.
      return (m == 12 ? days_from_civil(y + 1, 1, 1) : days_from_civil(y, m + 1, 1)) * kDay;
    }
    case every_E::none: break;
  }
  return start;
}

std::vector<period_s> aggregate(const std::vector<stored_row_s>& rows, every_E every) {
  // Rows come by end time; a long interval may start in an earlier period
  // than a short one before it: periods are found by their start.
  std::map<std::int64_t, period_s> by_start;
  for (const stored_row_s& s : rows) {
    // A row's time is its end. One that ends at 4000 after 600 s began at 3400 and counts whole in
    // the hour from 0, not split at 3600.
    const std::int64_t start = period_start(s.row.time - static_cast<std::int64_t>(s.row.interval), every);
    period_s& p = by_start[start];
    p.start = start;
    p.end = period_end(start, every);
    add_row(&p, s);
  }
  std::vector<period_s> periods;
  periods.reserve(by_start.size());
  // The map runs in ascending start, which gives the time order.
  for (auto& entry : by_start) {
    finish(&entry.second);
    periods.push_back(entry.second);
  }
  return periods;
}

std::string iso_time(std::int64_t time) {
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  const std::int64_t days = floor_div(time, kDay);
  // Rounding the days down keeps this in 0 to 86399: time -1 is day -1, second 86399, printed as
  // 1969-12-31T23:59:59Z.
  const std::int64_t second = time - days * kDay;
  civil_from_days(days, &y, &m, &d);
  char text[40];
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02u-%02uT%02d:%02d:%02dZ", y, m, d, static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  return text;
}

bool parse_time(const std::string& text, std::int64_t* time) {
  // YYYY-MM-DD, then optionally THH, THH:MM or THH:MM:SS, then optionally Z.
  unsigned y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
  int used = 0;
  // The widths are only maximums, so the count of characters read is checked too: "2026-1-2"
  // yields three numbers but stops at 8.
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u%n", &y, &m, &d, &used) != 3 || used != 10) return false;
  std::size_t at = 10;
  // Moves `at` only on a full match, so a malformed part stays unread.
  const auto two_digits = [&text, &at](char lead, unsigned* value) {
    if (at + 3 > text.size() || text[at] != lead || !std::isdigit(static_cast<unsigned char>(text[at + 1])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 2]))) {
      return false;
    }
    *value = static_cast<unsigned>((text[at + 1] - '0') * 10 + (text[at + 2] - '0'));
    at += 3;
    return true;
  };
  if (at < text.size() && text[at] == 'T') {
    if (!two_digits('T', &h)) return false;
    // The results can be ignored: in "2026-12-20T09:2" the minutes fail, `at` stays at 13 of 15,
    // and the length check below refuses the text.
    if (two_digits(':', &mi)) two_digits(':', &s);
  }
  if (at < text.size() && text[at] == 'Z') ++at;
  if (at != text.size()) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
  *time = days_from_civil(y, m, d) * kDay + h * 3600 + mi * 60 + s;
  return true;
}

}  // namespace klreport_history
