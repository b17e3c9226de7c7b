// Times of the formats made from the records, with their zone: the
// detector's clock is UTC and these texts say so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klreport {

// Longest text below, without a terminator.
constexpr std::size_t kUtcTextLength = 23;

// Rows of a log mostly share their day: the date of the last day broken
// down is kept, and a time of that day takes only its time of day.
struct utc_day_s {
  std::int64_t kept_day = -1;  // first second of the day of `kept_date`; -1: none
  char kept_date[10];          // "yyyy-mm-dd"
};

// ISO 8601 with the zone letter: "2026-12-20T09:20:30Z" (20 characters).
// Returns the length written, or 0 for a time that the reports cannot print
// either (before 1970, after the year 3000).
std::size_t format_utc_iso(utc_day_s& day, char* out, std::int64_t ts);
// The same time for people: "2026-12-20 09:20:30 UTC" (23 characters); 0 as
// above.
std::size_t format_utc_readable(utc_day_s& day, char* out, std::int64_t ts);

}  // namespace klreport
