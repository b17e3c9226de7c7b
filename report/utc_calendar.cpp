#include "report/utc_calendar.h"

#include <climits>

namespace klreport {

namespace {

// The calendar is computed here rather than by the C library: the detector's
// clock knows no time zone and no leap seconds, whatever TZ says.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// Days since 1970-01-01 of the first day of month m (1-12) of year y, in the
// proleptic Gregorian calendar (eras of 400 years of 146097 days).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Broken-down UTC time of `t` seconds since 1970; false when the year does
// not fit the record.
bool civil_from_seconds(std::int64_t t, std::tm* out) {
  const std::int64_t days = floor_div(t, kSecondsPerDay);
  const std::int64_t second_of_day = t - days * kSecondsPerDay;
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2);
  if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return false;
  out->tm_sec = static_cast<int>(second_of_day % 60);
  out->tm_min = static_cast<int>(second_of_day / 60 % 60);
  out->tm_hour = static_cast<int>(second_of_day / 3600);
  out->tm_mday = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  out->tm_mon = static_cast<int>(month - 1);
  out->tm_year = static_cast<int>(year - 1900);
  out->tm_wday = static_cast<int>(floor_mod(days + 4, 7));  // 1970-01-01 was a Thursday
  out->tm_yday = static_cast<int>(days - days_from_civil(year, 1));
  out->tm_isdst = 0;
  return true;
}

}  // namespace

std::tm* gmtime(const std::int64_t* seconds, std::tm* broken_down) {
  if (*seconds < 0 || *seconds > kLastPrintableTime) return nullptr;
  civil_from_seconds(*seconds, broken_down);
  return broken_down;
}

std::int64_t _mkgmtime(std::tm* utc) {
  const std::int64_t month = utc->tm_mon;
  const std::int64_t year = std::int64_t{utc->tm_year} + 1900 + floor_div(month, 12);
  const std::int64_t days = days_from_civil(year, floor_mod(month, 12) + 1) + utc->tm_mday - 1;
  const std::int64_t t =
      days * kSecondsPerDay + std::int64_t{utc->tm_hour} * 3600 + std::int64_t{utc->tm_min} * 60 + utc->tm_sec;
  // Like the C library, the record is normalised in place.
  if (!civil_from_seconds(t, utc)) return -1;
  return t;
}

}  // namespace klreport
