/*
 * Turns UTC seconds into fixed-width text in the caller's buffer, without a terminator. Both
 * formats share one routine, which converts the date only when the time leaves the kept day and
 * derives the time of day by division. A failed conversion returns 0 with the buffer and the kept
 * day untouched.
 */
#include "formats/utc_text.h"

#include <cstring>
#include <ctime>

#include "report/decimal.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

bool keep_date_of(utc_day_s& day, std::int64_t ts) {
  std::tm broken_down;
  const std::tm* t = gmtime(&ts, &broken_down);
  if (t == nullptr) return false;
  const auto year = static_cast<unsigned>(t->tm_year + 1900);
  put_pair(day.kept_date, year / 100);
  put_pair(day.kept_date + 2, year % 100);
  day.kept_date[4] = '-';
  put_pair(day.kept_date + 5, static_cast<unsigned>(t->tm_mon + 1));
  day.kept_date[7] = '-';
  put_pair(day.kept_date + 8, static_cast<unsigned>(t->tm_mday));
  // Midnight of that day: 93784 gives 86400, leaving 7384 s, or 02:03:04.
  day.kept_day = ts - ts % kSecondsPerDay;
  return true;
}

// "yyyy-mm-dd", `separator`, "HH:MM:SS" into out[0..18]; false when the time
// cannot be broken down.
bool put_date_and_time(utc_day_s& day, char* out, std::int64_t ts, char separator) {
  // The order matters: -1 marks an empty cache, and ts must not precede the kept day before the
  // subtraction, which then cannot overflow.
  const bool same_day = day.kept_day >= 0 && ts >= day.kept_day && ts - day.kept_day < kSecondsPerDay;
  if (!same_day && !keep_date_of(day, ts)) return false;
  std::memcpy(out, day.kept_date, sizeof day.kept_date);
  out[10] = separator;
  const auto second = static_cast<unsigned>(ts - day.kept_day);
  put_pair(out + 11, second / 3600);
  out[13] = ':';
  put_pair(out + 14, second / 60 % 60);
  out[16] = ':';
  put_pair(out + 17, second % 60);
  return true;
}

}  // namespace

std::size_t format_utc_iso(utc_day_s& day, char* out, std::int64_t ts) {
  if (!put_date_and_time(day, out, ts, 'T')) return 0;
  out[19] = 'Z';
  return 20;
}

std::size_t format_utc_readable(utc_day_s& day, char* out, std::int64_t ts) {
  if (!put_date_and_time(day, out, ts, ' ')) return 0;
  std::memcpy(out + 19, " UTC", 4);
  return kUtcTextLength;
}

}  // namespace klreport
