// The time text that tsc keeps: the text of the last time it wrote, with the
// day and the hour it belongs to. A data row of the same hour, the common
// case, takes its time text from here inline, without a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "report/decimal.h"
#include "report/run_state.h"
#include "report/writers.h"

namespace klreport {

// "dd.mm.yyyy;HH:MM:SS;" and "dd.mm.yyyy  HH:MM:SS ": lengths, and the column
// where the time of day starts.
constexpr std::size_t kCsvTimeLength = 20;
constexpr std::size_t kTextTimeLength = 21;
constexpr std::size_t kCsvTimeColumn = 11;
constexpr std::size_t kTextTimeColumn = 12;
constexpr std::size_t kMinuteOffset = 3;  // "MM" after "HH:"
constexpr std::uint32_t kSecondsPerHour = 3600;

inline time_layout_E time_layout(bool csv) { return csv ? time_layout_E::csv : time_layout_E::text; }

// "MM:SS" of a second of the hour into out[0..4].
inline void put_minute_second(char* out, std::uint32_t second_of_hour) {
  const std::uint32_t minutes = second_of_hour / 60;
  put_pair(out, minutes);
  out[2] = ':';
  put_pair(out + 3, second_of_hour - minutes * 60);
}

// The text of tsc(ts) at `out` for a time of the kept hour and layout, as
// put_tsc writes it; returns its length, or 0 for any other time, which
// put_tsc then takes.
inline std::size_t put_kept_time(const kept_time_s& kept, char* out, std::int64_t ts, bool csv) {
  const std::uint64_t second = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(kept.hour_start);
  if (second >= kSecondsPerHour || kept.layout != time_layout(csv)) return 0;
  // The date and hour from the kept text, minutes and seconds written in place.
  std::memcpy(out, kept.text, kTextTimeLength);
  put_minute_second(out + (csv ? kCsvTimeColumn : kTextTimeColumn) + kMinuteOffset, static_cast<std::uint32_t>(second));
  return csv ? kCsvTimeLength : kTextTimeLength;
}

}  // namespace klreport
