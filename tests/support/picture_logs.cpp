/*
 * Builds firmware 7.09 transcripts whose logs strain a drawing: very many rows, clock jumps,
 * crowded labels, odd text bytes. Most start with a timestamp and an interval record, which date
 * the two-byte rows appended after them. Pulse counts come from a fixed-seed generator, so each
 * call yields the same log; inserting or dropping a row shifts the times of the rows up to the
 * next timestamp.
 */
#include "support/picture_logs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klreport_test {

transcript_s full_log() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26, 0xF5, 0x0B};  // 20.12.2026 09:15:30, 1 minute
  std::uint32_t state = 14;
  // The opening records take 10 bytes and a row 2, so the loop ends after 32762 rows, at 65534
  // bytes. kFullLogRows depends on this sum.
  for (int row = 0; t.log.size() + 2 <= 65535; ++row) {
    // Unsigned arithmetic wraps modulo 2^32. The top byte is used below because the low bits of
    // such a generator repeat quickly.
    state = state * 1664525U + 1013904223U;
    const std::uint32_t pulses = row == kFullLogSpikeRow ? 1800 : 20 + (state >> 24) % 12;
    const std::vector<std::uint8_t> word = pulse_record(0, pulses);
    t.log.insert(t.log.end(), word.begin(), word.end());
  }
  return t;
}

namespace {

// Advances the caller's state, so a later call continues the sequence instead of repeating it.
// Rows hold 100 to 139 pulses; n of 0 or less adds none.
void add_rows(std::vector<std::uint8_t>& log, int n, std::uint32_t* state) {
  for (int row = 0; row < n; ++row) {
    *state = *state * 1664525U + 1013904223U;
    const std::vector<std::uint8_t> word = pulse_record(0, 100 + (*state >> 24) % 40);
    log.insert(log.end(), word.begin(), word.end());
  }
}

// A timestamp record of firmware 7.09: seconds, minutes, hours, day,
// month, year, each in BCD.
void add_timestamp(std::vector<std::uint8_t>& log, unsigned h, unsigned m, unsigned s) {
  log.insert(log.end(), {0xF5, 0xED, bcd(s), bcd(m), bcd(h), 0x20, 0x12, 0x26});
}

}  // namespace

transcript_s clock_anomalies() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0x09};  // 5 minutes
  std::uint32_t state = 7;
  add_rows(t.log, kClockRowsUnset, &state);
  add_timestamp(t.log, 9, 15, 30);
  // 150 rows of 5 minutes are 12 h 30 min, from 09:15:30 to 21:45:30; the next timestamp,
  // 21:05:30, is 40 minutes earlier.
  add_rows(t.log, 150, &state);  // to 21:45:30
  add_timestamp(t.log, 21, 5, 30);
  add_rows(t.log, 100, &state);  // to 1 d 05:25:30, less a day: the 21st
  // Written out because add_timestamp fixes the date to the 20th. 05:23:00 is 150 s before the
  // 05:25:30 reached by the rows.
  t.log.insert(t.log.end(), {0xF5, 0xED, bcd(0), bcd(23), bcd(5), 0x21, 0x12, 0x26});
  add_rows(t.log, 60, &state);
  return t;
}

transcript_s hourly_months() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x00, 0x00, 0x00, 0x01, 0x10, 0x26, 0xF5, 0x06};  // 01.10.2026 00:00:00, 1 hour
  std::uint32_t state = 5;
  for (int row = 0; row < 2200; ++row) {
    // 1000 hours from 01.10. end at 11.11. 16:00, and the new timestamp is 13.11. 04:00. The
    // hourly interval stays in force, so it is not written again.
    if (row == 1000) {
      // Switched off for two days and a half: a new timestamp after the gap.
      t.log.insert(t.log.end(), {0xF5, 0xED, 0x00, 0x00, 0x04, 0x13, 0x11, 0x26});
    }
    state = state * 1664525U + 1013904223U;
    const std::vector<std::uint8_t> word = pulse_record(0, 1150 + (state >> 24) % 100);
    t.log.insert(t.log.end(), word.begin(), word.end());
  }
  return t;
}

transcript_s hourly_years() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x00, 0x00, 0x00, 0x01, 0x10, 0x26, 0xF5, 0x06};  // 01.10.2026 00:00:00, 1 hour
  std::uint32_t state = 3;
  // Room for 32762 hourly rows, about 1365 days, which ends in June 2030.
  while (t.log.size() + 2 <= 65535) {
    state = state * 1664525U + 1013904223U;
    const std::vector<std::uint8_t> word = pulse_record(0, 1150 + (state >> 24) % 100);
    t.log.insert(t.log.end(), word.begin(), word.end());
  }
  return t;
}

transcript_s ten_second_rows() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26, 0xF5, 0x0D};  // 20.12.2026 09:15:30, 10 s
  std::uint32_t state = 9;
  while (t.log.size() + 2 <= 65535) {
    state = state * 1664525U + 1013904223U;
    // 0 to 7 pulses, so rows without a single pulse occur too.
    const std::vector<std::uint8_t> word = pulse_record(0, (state >> 24) % 8);
    t.log.insert(t.log.end(), word.begin(), word.end());
  }
  return t;
}

transcript_s many_events() {
  transcript_s t;
  t.fw = "7.09";
  t.log = std::vector<std::uint8_t>(65535, 0xFF);
  return t;
}

transcript_s events_among_rows() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26, 0xF5, 0x0B};  // 20.12.2026 09:15:30, 1 minute
  // A row and its event byte take 3 bytes, which gives 21841 rows.
  while (t.log.size() + 3 <= 65535) {
    const std::vector<std::uint8_t> word = pulse_record(0, 30);
    t.log.insert(t.log.end(), word.begin(), word.end());
    t.log.push_back(0xFF);
  }
  return t;
}

std::string hostile_device_text() {
  std::string bytes;
  // Starts at 1 because a zero byte would end a C string; LF and CR are left out as they would
  // break the line. The counter is an int, since a byte could not reach 256.
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') bytes += static_cast<char>(b);
  }
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26, 0xF5, 0x09};
  for (int row = 0; row < 24; ++row) {
    const std::vector<std::uint8_t> word = pulse_record(0, 90 + static_cast<std::uint32_t>(row % 5) * 7);
    t.log.insert(t.log.end(), word.begin(), word.end());
  }
  // The answers to "h" and "s": the first and the last 120 of those bytes.
  t.hw = bytes.substr(0, 120);
  t.status = bytes.substr(bytes.size() - 120);
  return t.text();
}

namespace {

transcript_s minute_log() {
  transcript_s t;
  t.fw = "7.09";
  t.log = {0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26, 0xF5, 0x0B};  // 20.12.2026 09:15:30, 1 minute
  return t;
}

void add_pulses(std::vector<std::uint8_t>& log, std::uint32_t pulses) {
  const std::vector<std::uint8_t> word = pulse_record(0, pulses);
  log.insert(log.end(), word.begin(), word.end());
}

}  // namespace

transcript_s sets_back_and_forth() {
  transcript_s t = minute_log();
  std::uint32_t state = 11;
  add_rows(t.log, 200, &state);
  t.log.insert(t.log.end(), {0xF5, 0xEB});
  add_rows(t.log, 2, &state);
  t.log.insert(t.log.end(), {0xF5, 0xEA});
  add_rows(t.log, 300, &state);
  return t;
}

// The spike is 1800 pulses in 2 minutes, 900 a minute against at most 139 before it. The later
// rows keep the 2-minute interval, so they fall to 50 to 69 a minute.
transcript_s peak_on_change() {
  transcript_s t = minute_log();
  std::uint32_t state = 12;
  add_rows(t.log, 150, &state);
  t.log.insert(t.log.end(), {0xF5, 0x0A});  // 2 minutes
  add_pulses(t.log, 1800);
  add_rows(t.log, 150, &state);
  return t;
}

transcript_s stop_beside_set() {
  transcript_s t = minute_log();
  std::uint32_t state = 13;
  add_rows(t.log, 200, &state);
  // No row lies between the three records, so they share one moment, 12:35:30. The interval record
  // must come last to restart the logging for the rows below.
  t.log.insert(t.log.end(), {0xF5, 0x00, 0xF5, 0xEB, 0xF5, 0x0B});  // stopped; set 2; 1 minute
  add_rows(t.log, 200, &state);
  return t;
}

// `row` is the spike's 0-based place and should be 0 to 400, which gives 401 rows in all; 0 puts
// it first, 400 last. The spike takes no generator step, so the background values keep their order
// wherever it stands.
transcript_s lone_peak(int row) {
  transcript_s t = minute_log();
  std::uint32_t state = 14;
  add_rows(t.log, row, &state);
  add_pulses(t.log, 1800);
  add_rows(t.log, 400 - row, &state);
  return t;
}

}  // namespace klreport_test
