/*
 * Appends one warning line to the caller's string for each kind of clock anomaly with a count
 * above zero, with the first row counted from 1 and, for a clock set back, its UTC time and step.
 */
#include "cli/anomalies.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace klreport_cli {
namespace {

// UTC "YYYY-MM-DD HH:MM:SS" of `seconds` since 1970-01-01, by the civil
// calendar, so that no C library's gmtime range or thread rules matter.
std::string utc_text(std::int64_t seconds) {
  // Rounds down, since division truncates toward zero: -1 gives day -1 and in_day 86399, not a
  // negative time of day.
  const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
  const std::int64_t in_day = seconds - days * 86400;
  // Days from 0000-03-01: with years starting in March, the leap day comes last and shifts no
  // month.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out leap days before dividing; the last term keeps day 146096 of the 400-year era in
  // year 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0: for `seconds` 0, doy is 306, so mp is 10, day 1 and month 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February end the March-based year, so they fall in the next calendar year.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];  // room for any int64_t year
  std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02" PRId64 " %02" PRId64 ":%02" PRId64 ":%02" PRId64,
                year, month, day, in_day / 3600, in_day / 60 % 60, in_day % 60);
  return text;
}

std::string times(std::int32_t count) { return count == 1 ? "once" : std::to_string(count) + " times"; }

// Rows count from 1 for a reader of the report, as lines do.
std::string row_number(const klreport_anomaly& a) { return std::to_string(static_cast<std::int64_t>(a.row) + 1); }

}  // namespace

void warn_about_clock(const std::string& file, const klreport_result& result, std::string* messages) {
  const std::string start = "klreport: " + file + ": warning: ";
  if (result.clock_backwards > 0) {
    const klreport_anomaly& a = result.first_clock_backwards;
    *messages += start + "the clock goes back " + times(result.clock_backwards) + ", first at row " + row_number(a) +
                 " (" + utc_text(a.time) + " UTC) by " + std::to_string(a.seconds) + " s: rows overlap in time\n";
  }
  if (result.clock_unset > 0) {
    const bool one = result.clock_unset == 1;
    *messages += start + std::to_string(result.clock_unset) + (one ? " row comes" : " rows come") +
                 " before the log's first timestamp, first at row " + row_number(result.first_clock_unset) +
                 (one ? ": its time counts" : ": their times count") + " from 1970-01-01\n";
  }
}

}  // namespace klreport_cli
