// The time text that tsc keeps: the text of the last time it wrote, with the
// day it belongs to. A data row of the same day, the common case, takes its
// time text from here inline, without a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "report/decimal.h"
#include "report/run_state.h"
#include "report/utc_calendar.h"
#include "report/writers.h"

namespace klreport {

// "dd.mm.yyyy;HH:MM:SS;" and "dd.mm.yyyy  HH:MM:SS ": lengths, and the column
// where the time of day starts.
constexpr std::size_t kCsvTimeLength = 20;
constexpr std::size_t kTextTimeLength = 21;
constexpr std::size_t kCsvTimeColumn = 11;
constexpr std::size_t kTextTimeColumn = 12;

inline time_layout_E time_layout(bool csv) { return csv ? time_layout_E::csv : time_layout_E::text; }

// "HH", "MM" and "SS" of a second of the day at out[0..1], out[3..4] and
// out[6..7], between the separators already there. In 32 bits, whose
// divisions by a constant the compiler makes multiplications.
inline void put_time_of_day(char* out, std::uint32_t second_of_day) {
  const std::uint32_t minutes = second_of_day / 60;
  const std::uint32_t hours = minutes / 60;
  put_pair(out, hours);
  put_pair(out + 3, minutes - hours * 60);
  put_pair(out + 6, second_of_day - minutes * 60);
}

// Makes the kept day that of `ts`, its date in the layout of `csv`, so that
// put_kept_time takes `ts`; false for a time that cannot be printed, which
// then leaves no text kept.
bool keep_day(kept_time_s& k, std::int64_t ts, bool csv);

// The text of tsc(ts) at `out` for a time of the kept day and layout, as
// put_tsc writes it; returns its length, or 0 for any other time, which
// put_tsc then takes.
inline std::size_t put_kept_time(const kept_time_s& kept, char* out, std::int64_t ts, bool csv) {
  const std::uint64_t second = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(kept.day_start);
  if (second >= static_cast<std::uint64_t>(kSecondsPerDay) || kept.layout != time_layout(csv)) return 0;
  // The date from the kept text, the time of day written in place.
  std::memcpy(out, kept.text, kTextTimeLength);
  put_time_of_day(out + (csv ? kCsvTimeColumn : kTextTimeColumn), static_cast<std::uint32_t>(second));
  return csv ? kCsvTimeLength : kTextTimeLength;
}

}  // namespace klreport
