#include <cstring>
#include <ctime>

#include "report/decimal.h"
#include "report/utc_calendar.h"
#include "report/writers.h"

namespace klreport {
namespace {

// "dd.mm.yyyy;HH:MM:SS;" and "dd.mm.yyyy  HH:MM:SS ": lengths, and the column
// where the time of day starts.
constexpr std::size_t kCsvLength = 20;
constexpr std::size_t kTextLength = 21;
constexpr std::size_t kCsvTimeColumn = 11;
constexpr std::size_t kTextTimeColumn = 12;

constexpr char kCsvFailed[] = "(ts conversion failed!!);;";
constexpr char kTextFailed[] = "(ts conversion failed!!)";

void put2(char* out, unsigned v) { put_pair(out, v); }

// "HH:MM:SS" of a second of the day into out[0..7].
void put_time_of_day(char* out, unsigned second_of_day) {
  const unsigned hours = second_of_day / 3600;
  const unsigned rest = second_of_day - hours * 3600;
  const unsigned minutes = rest / 60;
  put2(out, hours);
  out[2] = ':';
  put2(out + 3, minutes);
  out[5] = ':';
  put2(out + 6, rest - minutes * 60);
}

// The strftime patterns "%d.%m.%Y;%H:%M:%S;" and "%d.%m.%Y  %H:%M:%S " by
// hand. gmtime gives only the years 1970 to 3000, so the text always has its
// full length and fits the buffer.
void put_date_time(char* out, const std::tm& t, bool csv) {
  const auto year = static_cast<unsigned>(t.tm_year + 1900);
  put2(out, static_cast<unsigned>(t.tm_mday));
  out[2] = '.';
  put2(out + 3, static_cast<unsigned>(t.tm_mon + 1));
  out[5] = '.';
  put2(out + 6, year / 100);
  put2(out + 8, year % 100);
  char* time = out + 10;
  if (csv) {
    *time++ = ';';
  } else {
    *time++ = ' ';
    *time++ = ' ';
  }
  put_time_of_day(time, static_cast<unsigned>(t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec));
  time[8] = csv ? ';' : ' ';
  time[9] = '\0';
}

}  // namespace

// Consecutive rows mostly share their date. The text of the last time that
// went through gmtime is kept with its day in the run's state; a later time
// of the same day and report type only takes a new time of day.
namespace {

bool same_day(const time_text_s& k, std::int64_t ts, bool csv) {
  return k.day_start >= 0 && ts >= k.day_start && ts - k.day_start < kSecondsPerDay && csv == k.text_csv;
}

// The time through gmtime into `text`, or the failure text.
const char* convert(time_text_s& k, std::int64_t ts, bool csv, std::size_t* length) {
  std::tm broken_down;
  const std::tm* t = gmtime(&ts, &broken_down);
  if (t == nullptr) {
    k.day_start = -1;
    *length = csv ? sizeof kCsvFailed - 1 : sizeof kTextFailed - 1;
    return csv ? kCsvFailed : kTextFailed;
  }
  put_date_time(k.text, *t, csv);
  *length = csv ? kCsvLength : kTextLength;
  k.day_start = ts - ts % kSecondsPerDay;
  k.text_csv = csv;
  return k.text;
}

}  // namespace

const char* tsc_text(run_state& s, std::int64_t ts, std::size_t* length) {
  time_text_s& k = s.tsc;
  const bool csv = s.TmpOutReportType == kReportCsv;
  if (same_day(k, ts, csv)) {
    put_time_of_day(k.text + (csv ? kCsvTimeColumn : kTextTimeColumn), static_cast<unsigned>(ts - k.day_start));
    *length = csv ? kCsvLength : kTextLength;
    return k.text;
  }
  return convert(k, ts, csv, length);
}

namespace {

// put_tsc for a time of another day: kept out of line, so that the call for a
// time of the kept day saves no registers.
__attribute__((noinline)) std::size_t put_converted(time_text_s& k, char* out, std::int64_t ts, bool csv) {
  std::size_t length = 0;
  const char* converted = convert(k, ts, csv, &length);
  std::memcpy(out, converted, length);
  return length;
}

}  // namespace

std::size_t put_tsc(run_state& s, char* out, std::int64_t ts) {
  time_text_s& k = s.tsc;
  const bool csv = s.TmpOutReportType == kReportCsv;
  if (!same_day(k, ts, csv)) return put_converted(k, out, ts, csv);
  // The date from the kept text, the time of day written in place.
  std::memcpy(out, k.text, kTextLength);
  put_time_of_day(out + (csv ? kCsvTimeColumn : kTextTimeColumn), static_cast<unsigned>(ts - k.day_start));
  return csv ? kCsvLength : kTextLength;
}

const char* tsc(run_state& s, std::int64_t ts) {
  std::size_t length = 0;
  return tsc_text(s, ts, &length);
}

}  // namespace klreport
