// Logs that use every record the set of a firmware generation knows, for
// the fuzz seeds and for the transcripts of the record formats' checks, and
// the records they are made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/transcript_builder.h"

namespace klreport_test {

using bytes_t = std::vector<std::uint8_t>;

// One version text per firmware generation the analyser tells apart:
// conversion tables, both dump formats, both record sets and their
// variants, every calibration layout, the "h" and "s" sections and the
// second calibration set. The fuzz log harness picks its generation by an
// index into this table.
constexpr unsigned kGenerationCount = 23;
extern const char* const kGenerations[kGenerationCount];

// Firmware below 5.99 logs the older record set (0xF0-0xF4 intervals, 0xFE
// timestamps, 0xFF out-of-band intervals); later firmware the newer (0xF5
// records).
bool older_record_set(double v);

void append(bytes_t& to, const bytes_t& from);

// A pulse-count record with the smallest exponent whose mantissa holds
// `count`; the bits below the exponent are lost, as in the detector.
bytes_t pulse_count(std::uint64_t count);

// A timestamp record of firmware `v`'s set, packed BCD: 0xFE and, before
// 7.0005, 0xF5 0xEF without the seconds; from 7.0005 on 0xF5 0xED with them.
bytes_t timestamp_record(double v, unsigned second, unsigned minute, unsigned hour, unsigned day, unsigned month,
                         unsigned year);

// An interval record of 600 or 60 seconds in firmware `v`'s set.
bytes_t interval_record(double v, unsigned seconds);

// What a log of every record kind holds between its fixed records.
struct log_fill_s {
  bytes_t first_rows;         // after the opening interval and timestamp
  bytes_t after_out_of_band;  // after the first out-of-band interval
  bytes_t events;             // the newer set: event bytes after those rows
  bytes_t last_rows;          // the end of the log, see every_record_log
};

// A log of firmware `v`: a 10-minute interval, the timestamp 24.12.2026
// 12:30:05, `first_rows`, then
// - the older set: 5 minutes out of band, a dose-rate overflow,
//   `after_out_of_band`, a 1-minute interval, `last_rows` and a pulse count
//   of the largest exponent;
// - the newer set: 30 s out of band, `after_out_of_band`, `events`, from 6.9
//   on a diagnostic block (before, a reserved code), above 7.08 the second
//   calibration set, an out-of-band interval of length 0 and `last_rows`.
bytes_t every_record_log(double v, const log_fill_s& fill);

// The transcript of firmware `fw` (else the builder's defaults) whose log is
// every_record_log with the fill of its set, `older` or `newer`.
transcript_s every_record_transcript(const std::string& fw, const log_fill_s& older, const log_fill_s& newer);

}  // namespace klreport_test
