#include "report/utc_text.h"

#include <cstring>
#include <ctime>

#include "report/decimal.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

// "yyyy-mm-dd", `separator`, "HH:MM:SS" into out[0..18]; false when the time
// cannot be broken down.
bool put_date_and_time(char* out, std::int64_t ts, char separator) {
  const std::tm* t = gmtime(&ts);
  if (t == nullptr) return false;
  const auto year = static_cast<unsigned>(t->tm_year + 1900);
  put_pair(out, year / 100);
  put_pair(out + 2, year % 100);
  out[4] = '-';
  put_pair(out + 5, static_cast<unsigned>(t->tm_mon + 1));
  out[7] = '-';
  put_pair(out + 8, static_cast<unsigned>(t->tm_mday));
  out[10] = separator;
  put_pair(out + 11, static_cast<unsigned>(t->tm_hour));
  out[13] = ':';
  put_pair(out + 14, static_cast<unsigned>(t->tm_min));
  out[16] = ':';
  put_pair(out + 17, static_cast<unsigned>(t->tm_sec));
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
