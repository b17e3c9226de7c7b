// Readouts of one detector made to order: a log that starts with a
// timestamp and holds 1-minute rows of a fixed sequence of pulse counts, so
// that two readouts hold the same row exactly where they overlap.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "history/timeline.h"
#include "support/transcript_builder.h"

namespace klreport_history_test {

// The log's clock starts at 20.12.2026 09:15:30 UTC; row i ends a minute
// after row i - 1, the first at 09:16:30.
constexpr std::int64_t kLogStart = 1797758130;

inline std::uint32_t pulses_of(int row) { return 20 + static_cast<std::uint32_t>(row * 7 % 13); }

struct readout_plan_s {
  std::string sn = "012345";
  std::string dump_date = "24.12.2026";  // orders the readouts of one device
  int first = 0;                         // rows [first, first + count) of the sequence
  int count = 10;
  std::map<int, std::uint32_t> changed;  // row -> pulses other than the sequence's
  bool recalibrated = false;             // another gain: the same pulses, other dose rates
  int unset_rows = 0;                    // rows before the timestamp, with no time of their own
  int set_back_after = -1;               // rows after this many the clock is set back 3 minutes
};

// A readout of rows [first, first + count) of the sequence, dumped on `dump_date`.
inline readout_plan_s plan(int first, int count, const std::string& dump_date) {
  readout_plan_s s;
  s.first = first;
  s.count = count;
  s.dump_date = dump_date;
  return s;
}

inline std::vector<std::uint8_t> timestamp_at(int minutes_after_start) {
  // The fields of the time from its ISO text: "2026-12-20T09:15:30Z".
  const std::string iso = klreport_history::iso_time(kLogStart + std::int64_t{minutes_after_start} * 60);
  const auto b = [&iso](std::size_t at) {
    return klreport_test::bcd(static_cast<unsigned>((iso[at] - '0') * 10 + (iso[at + 1] - '0')));
  };
  return {0xF5, 0xED, b(17), b(14), b(11), b(8), b(5), b(2)};
}

inline void add_pulses(std::vector<std::uint8_t>* log, std::uint32_t pulses) {
  const std::vector<std::uint8_t> word = klreport_test::pulse_record(0, pulses);
  log->insert(log->end(), word.begin(), word.end());
}

inline std::string readout_text(const readout_plan_s& s) {
  klreport_test::transcript_s t;
  t.fw = "7.09";
  t.sn = s.sn;
  t.date = s.dump_date;
  t.log.insert(t.log.end(), {0xF5, 0x0B});  // 1-minute interval
  for (int i = 0; i < s.unset_rows; ++i) add_pulses(&t.log, 50 + static_cast<std::uint32_t>(i));
  const std::vector<std::uint8_t> stamp = timestamp_at(s.first);
  t.log.insert(t.log.end(), stamp.begin(), stamp.end());
  for (int k = 0; k < s.count; ++k) {
    const int row = s.first + k;
    if (k == s.set_back_after) {
      const std::vector<std::uint8_t> back = timestamp_at(row - 3);
      t.log.insert(t.log.end(), back.begin(), back.end());
    }
    const auto changed = s.changed.find(row);
    add_pulses(&t.log, changed != s.changed.end() ? changed->second : pulses_of(row));
  }
  if (s.recalibrated) {
    t.calibration = klreport_test::default_calibration(t.fw);
    t.calibration[2] = klreport_test::cdi_line(0xFFFFFFFFU, 0, 0x2000, 3);
  }
  return t.text();
}

}  // namespace klreport_history_test
