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
  day.kept_day = ts - ts % kSecondsPerDay;
  return true;
}

// "MM:SS" of a second of the hour into out[0..4].
void put_minute_second(char* out, std::uint32_t second_of_hour) {
  const std::uint32_t minutes = second_of_hour / 60;
  put_pair(out, minutes);
  out[2] = ':';
  put_pair(out + 3, second_of_hour - minutes * 60);
}

// "yyyy-mm-dd", `separator`, "HH:MM:SS" into out[0..18]; false when the time
// cannot be broken down.
bool put_date_and_time(utc_day_s& day, char* out, std::int64_t ts, char separator) {
  const std::uint64_t of_hour = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(day.kept_hour);
  if (day.kept_hour >= 0 && of_hour < 3600) {
    std::memcpy(out, day.kept_date, sizeof day.kept_date);
    out[10] = separator;
    std::memcpy(out + 11, day.kept_hour_text, sizeof day.kept_hour_text);
    out[13] = ':';
    put_minute_second(out + 14, static_cast<std::uint32_t>(of_hour));
    return true;
  }
  const bool same_day = day.kept_day >= 0 && ts >= day.kept_day && ts - day.kept_day < kSecondsPerDay;
  if (!same_day && !keep_date_of(day, ts)) return false;
  std::memcpy(out, day.kept_date, sizeof day.kept_date);
  out[10] = separator;
  const auto second = static_cast<std::uint32_t>(ts - day.kept_day);
  const std::uint32_t hour = second / 3600;
  put_pair(out + 11, hour);
  out[13] = ':';
  put_minute_second(out + 14, second - hour * 3600);
  day.kept_hour = day.kept_day + hour * 3600;
  std::memcpy(day.kept_hour_text, out + 11, sizeof day.kept_hour_text);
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
