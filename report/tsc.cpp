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
// went through gmtime is kept with its day; a later time of the same day and
// report type only takes a new time of day.
namespace {

char text[kTimeTextCapacity];  // tsc's text
std::int64_t day_start = -1;   // first second of the day whose date `text` holds; -1: none
bool text_csv = false;         // report type of `text`

bool same_day(std::int64_t ts, bool csv) {
  return day_start >= 0 && ts >= day_start && ts - day_start < kSecondsPerDay && csv == text_csv;
}

// The time through gmtime into `text`, or the failure text.
const char* convert(std::int64_t ts, bool csv, std::size_t* length) {
  const std::tm* t = gmtime(&ts);
  if (t == nullptr) {
    day_start = -1;
    *length = csv ? sizeof kCsvFailed - 1 : sizeof kTextFailed - 1;
    return csv ? kCsvFailed : kTextFailed;
  }
  put_date_time(text, *t, csv);
  *length = csv ? kCsvLength : kTextLength;
  day_start = ts - ts % kSecondsPerDay;
  text_csv = csv;
  return text;
}

}  // namespace

const char* tsc_text(std::int64_t ts, std::size_t* length) {
  const bool csv = TmpOutReportType == kReportCsv;
  if (same_day(ts, csv)) {
    put_time_of_day(text + (csv ? kCsvTimeColumn : kTextTimeColumn), static_cast<unsigned>(ts - day_start));
    *length = csv ? kCsvLength : kTextLength;
    return text;
  }
  return convert(ts, csv, length);
}

namespace {

// put_tsc for a time of another day: kept out of line, so that the call for a
// time of the kept day saves no registers.
__attribute__((noinline)) std::size_t put_converted(char* out, std::int64_t ts, bool csv) {
  std::size_t length = 0;
  const char* converted = convert(ts, csv, &length);
  std::memcpy(out, converted, length);
  return length;
}

}  // namespace

std::size_t put_tsc(char* out, std::int64_t ts) {
  const bool csv = TmpOutReportType == kReportCsv;
  if (!same_day(ts, csv)) return put_converted(out, ts, csv);
  // The date from the kept text, the time of day written in place.
  std::memcpy(out, text, kTextLength);
  put_time_of_day(out + (csv ? kCsvTimeColumn : kTextTimeColumn), static_cast<unsigned>(ts - day_start));
  return csv ? kCsvLength : kTextLength;
}

const char* tsc(std::int64_t ts) {
  std::size_t length = 0;
  return tsc_text(ts, &length);
}

}  // namespace klreport
