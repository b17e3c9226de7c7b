#include <cstring>

#include "report/decimal.h"
#include "report/time_text.h"
#include "report/utc_calendar.h"
#include "report/writers.h"

namespace klreport {
namespace {

constexpr char kCsvFailed[] = "(ts conversion failed!!);;";
constexpr char kTextFailed[] = "(ts conversion failed!!)";

std::size_t time_column(bool csv) { return csv ? kCsvTimeColumn : kTextTimeColumn; }
std::size_t text_length(bool csv) { return csv ? kCsvTimeLength : kTextTimeLength; }

// "dd.mm.yyyy" and its separator of the day `days` after 1970-01-01, in the
// proleptic Gregorian calendar: the calendar of gmtime, in 32 bits, which
// hold every day up to the year 3000. Returns the day of the month.
std::uint32_t put_date(char* out, std::uint32_t days, bool csv) {
  const std::uint32_t z = days + 719468;  // days since 0000-03-01
  const std::uint32_t era = z / 146097;
  const std::uint32_t day_of_era = z - era * 146097;
  const std::uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint32_t mp = (5 * day_of_year + 2) / 153;  // month from March on, 0 .. 11
  const std::uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint32_t year = year_of_era + era * 400 + static_cast<std::uint32_t>(month <= 2);
  const std::uint32_t day_of_month = day_of_year - (153 * mp + 2) / 5 + 1;
  put_pair(out, day_of_month);
  out[2] = '.';
  put_pair(out + 3, month);
  out[5] = '.';
  put_pair(out + 6, year / 100);
  put_pair(out + 8, year % 100);
  if (csv) {
    out[10] = ';';
  } else {
    out[10] = ' ';
    out[11] = ' ';
  }
  out[time_column(csv) + 2] = ':';
  out[time_column(csv) + 5] = ':';
  out[time_column(csv) + 8] = csv ? ';' : ' ';
  out[time_column(csv) + 9] = '\0';
  return day_of_month;
}

// The kept date made that of a later day of its month, where the day of the
// month stays at 28 or below, which every month has: only its first two
// digits change. Rows a day or a week apart mostly fall here.
bool later_in_month(kept_time_s& k, std::int64_t day_start, bool csv) {
  if (k.layout != time_layout(csv) || day_start <= k.day_start) return false;
  const std::int64_t later = (day_start - k.day_start) / kSecondsPerDay;
  if (later > 28 - std::int64_t{k.day_of_month}) return false;
  k.day_of_month = static_cast<std::uint8_t>(k.day_of_month + later);
  put_pair(k.text, k.day_of_month);
  return true;
}

}  // namespace

// Consecutive rows mostly share their date. The text of the last time is
// kept with its day in the run's state (run_state::tsc): a later time of the
// same day and report type only takes a new time of day, and only one of
// another day a new date.
namespace {

// The kept text made the text of `ts` in the layout of `csv`, through the
// day where it is kept; or the failure text.
const char* convert(kept_time_s& k, std::int64_t ts, bool csv, std::size_t* length) {
  if (!keep_day(k, ts, csv)) {
    *length = csv ? sizeof kCsvFailed - 1 : sizeof kTextFailed - 1;
    return csv ? kCsvFailed : kTextFailed;
  }
  put_time_of_day(k.text + time_column(csv), static_cast<std::uint32_t>(ts - k.day_start));
  *length = text_length(csv);
  return k.text;
}

}  // namespace

bool keep_day(kept_time_s& k, std::int64_t ts, bool csv) {
  if (ts < 0 || ts > kLastPrintableTime) {  // beyond the calendar of the report
    k.layout = time_layout_E::none;
    return false;
  }
  if (k.layout != time_layout(csv) || ts < k.day_start || ts - k.day_start >= kSecondsPerDay) {
    const std::int64_t days = ts / kSecondsPerDay;
    const std::int64_t day_start = days * kSecondsPerDay;
    if (!later_in_month(k, day_start, csv)) {
      k.day_of_month = static_cast<std::uint8_t>(put_date(k.text, static_cast<std::uint32_t>(days), csv));
    }
    k.day_start = day_start;
    k.layout = time_layout(csv);
  }
  return true;
}

const char* tsc_text(run_state& s, std::int64_t ts, std::size_t* length) {
  kept_time_s& k = s.tsc;
  const bool csv = s.TmpOutReportType == kReportCsv;
  const std::uint64_t second = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(k.day_start);
  if (second < static_cast<std::uint64_t>(kSecondsPerDay) && k.layout == time_layout(csv)) {
    put_time_of_day(k.text + time_column(csv), static_cast<std::uint32_t>(second));
    *length = text_length(csv);
    return k.text;
  }
  return convert(k, ts, csv, length);
}

namespace {

// put_tsc for a time of another day: kept out of line, so that the call for
// a time of the kept day saves no registers.
__attribute__((noinline)) std::size_t put_converted(kept_time_s& k, char* out, std::int64_t ts, bool csv) {
  std::size_t length = 0;
  const char* converted = convert(k, ts, csv, &length);
  if (converted == k.text) {
    std::memcpy(out, k.text, kTextTimeLength);  // a fixed length: no call of the C library
  } else {
    std::memcpy(out, converted, length);
  }
  return length;
}

}  // namespace

std::size_t put_tsc(run_state& s, char* out, std::int64_t ts) {
  const bool csv = s.TmpOutReportType == kReportCsv;
  if (const std::size_t n = put_kept_time(s.tsc, out, ts, csv)) return n;
  return put_converted(s.tsc, out, ts, csv);
}

const char* tsc(run_state& s, std::int64_t ts) {
  std::size_t length = 0;
  return tsc_text(s, ts, &length);
}

}  // namespace klreport
