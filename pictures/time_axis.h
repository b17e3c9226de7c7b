// The time axis of the dose-rate plot: ticks at round UTC times for any span
// of a log, from a few minutes of 10-second intervals to years of hourly
// ones, each with a label and, where the context changes, a second line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klreport {

constexpr std::size_t kMaxTimeTicks = 16;
constexpr std::size_t kTickLabelCapacity = 16;

struct time_tick_s {
  std::int64_t t;                    // UTC seconds
  char label[kTickLabelCapacity];    // "09:20", "09:20:30", "Dec 20", "Dec", "2027"
  char context[kTickLabelCapacity];  // second line, "" where it repeats the tick before: "2026-12-20", "2026"
};

struct time_ticks_s {
  std::size_t count;
  std::int64_t step;  // nominal seconds between ticks (months and years as 30 and 365 days)
  time_tick_s ticks[kMaxTimeTicks];
};

// The ticks within [t0, t1] (t0 < t1) at the finest round step that gives at
// most `max_ticks` of them (2 .. kMaxTimeTicks). Sub-day steps fall on the
// multiples of the step since midnight, days on midnight, weeks on Mondays,
// months on the first of the month, years on the first of January.
time_ticks_s time_ticks(std::int64_t t0, std::int64_t t1, std::size_t max_ticks);

// The length of a span as people read it: its two largest units,
// "10 h 5 min", "3 d 4 h", "45 min 30 s", "12 s".
std::size_t format_span(char* out, std::int64_t seconds);

// Longest text of format_interval, without its terminator: "4294967295 s".
constexpr std::size_t kIntervalTextLength = 12;

// A logging interval in the largest unit it is a whole number of: "10 s",
// "5 min", "1 h", "7 d"; "0 s" for 0. Where 0 means that logging stopped, the
// caller says so in its own words instead.
std::size_t format_interval(char* out, std::uint32_t seconds);

}  // namespace klreport
