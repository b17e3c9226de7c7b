// A device's timeline in periods: hours, days or months of UTC. A row belongs
// to the period its interval starts in, so that an hour of 10-minute rows
// holds the six that were logged in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/store.h"

namespace klreport_history {

enum class every_E { none, hour, day, month };

// "hour", "day" or "month"; false for anything else.
bool every_of(const std::string& name, every_E* every);

struct period_s {
  std::int64_t start = 0, end = 0;  // [start, end), UTC seconds
  std::int64_t rows = 0;
  std::int64_t seconds = 0;  // logged time: the rows' intervals
  std::uint64_t pulses = 0;
  // Over the rows with a dose rate: the mean weighted by interval, its
  // counting uncertainty (the mean over the square root of their pulses),
  // the largest, and the dose.
  bool has_rate = false;
  double usv_h = 0, usv_h_sigma = 0, usv_h_max = 0, dose_usv = 0;
  std::int64_t rated_seconds = 0;
  std::uint64_t rated_pulses = 0;
};

std::int64_t period_start(std::int64_t time, every_E every);
std::int64_t period_end(std::int64_t start, every_E every);

// The periods that hold rows, in time order; `rows` in key order.
std::vector<period_s> aggregate(const std::vector<stored_row_s>& rows, every_E every);

// An ISO 8601 time: "2026-12-20T09:20:30Z".
std::string iso_time(std::int64_t time);
// "2026-12-20", "2026-12-20T09:20:30Z" (or without the Z, or without the
// seconds) as UTC seconds; a date alone is its UTC midnight.
bool parse_time(const std::string& text, std::int64_t* time);

}  // namespace klreport_history
