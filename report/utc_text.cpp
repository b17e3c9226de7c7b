#include "report/utc_text.h"

#include <cstring>
#include <ctime>

#include "report/decimal.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

// Rows of a log mostly share their day, and many their hour: the date of the
// last day broken down is kept, and the hour of the last time written, and a
// time of that hour takes only its minutes and seconds.
std::int64_t kept_day = -1;   // first second of the day of `kept_date`; -1: none
char kept_date[10];           // "yyyy-mm-dd"
std::int64_t kept_hour = -1;  // first second of the hour of `kept_hour_text`; -1: none
char kept_hour_text[2];       // "HH"

bool keep_date_of(std::int64_t ts) {
  const std::tm* t = gmtime(&ts);
  if (t == nullptr) return false;
  const auto year = static_cast<unsigned>(t->tm_year + 1900);
  put_pair(kept_date, year / 100);
  put_pair(kept_date + 2, year % 100);
  kept_date[4] = '-';
  put_pair(kept_date + 5, static_cast<unsigned>(t->tm_mon + 1));
  kept_date[7] = '-';
  put_pair(kept_date + 8, static_cast<unsigned>(t->tm_mday));
  kept_day = ts - ts % kSecondsPerDay;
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
bool put_date_and_time(char* out, std::int64_t ts, char separator) {
  const std::uint64_t of_hour = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(kept_hour);
  if (kept_hour >= 0 && of_hour < 3600) {
    std::memcpy(out, kept_date, sizeof kept_date);
    out[10] = separator;
    std::memcpy(out + 11, kept_hour_text, sizeof kept_hour_text);
    out[13] = ':';
    put_minute_second(out + 14, static_cast<std::uint32_t>(of_hour));
    return true;
  }
  const bool same_day = kept_day >= 0 && ts >= kept_day && ts - kept_day < kSecondsPerDay;
  if (!same_day && !keep_date_of(ts)) return false;
  std::memcpy(out, kept_date, sizeof kept_date);
  out[10] = separator;
  const auto second = static_cast<std::uint32_t>(ts - kept_day);
  const std::uint32_t hour = second / 3600;
  put_pair(out + 11, hour);
  out[13] = ':';
  put_minute_second(out + 14, second - hour * 3600);
  kept_hour = kept_day + hour * 3600;
  std::memcpy(kept_hour_text, out + 11, sizeof kept_hour_text);
  return true;
}

}  // namespace

std::size_t format_utc_iso(char* out, std::int64_t ts) {
  if (!put_date_and_time(out, ts, 'T')) return 0;
  out[19] = 'Z';
  return 20;
}

std::size_t format_utc_readable(char* out, std::int64_t ts) {
  if (!put_date_and_time(out, ts, ' ')) return 0;
  std::memcpy(out + 19, " UTC", 4);
  return kUtcTextLength;
}

}  // namespace klreport
