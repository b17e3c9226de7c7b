/*
 * Builds detector logs byte by byte, so that one log exercises a firmware's record kinds.
 * every_record_transcript turns the version text into a number, picks the matching fill and has
 * every_record_log string the record builders' output together. That number alone selects the byte
 * formats, so the builders share its thresholds.
 */
#include "support/generation_logs.h"

#include "support/transcript_builder.h"

namespace klreport_test {

const char* const kGenerations[kGenerationCount] = {
    "2.0a",  "2.23",  "4.09",  "5.29",  "5.30", "5.34",  "5.38",  "5.99",  "6.00",  "6.006", "6.011", "6.012",
    "6.020", "6.021", "6.062", "6.081", "6.90", "7.000", "7.001", "7.022", "7.023", "7.08",  "7.09"};

bool older_record_set(double v) { return v < 5.99; }

void append(bytes_t& to, const bytes_t& from) { to.insert(to.end(), from.begin(), from.end()); }

// Shifts until the rest fits in 11 bits: 5000 becomes 2500, then 1250, so exponent 2 and mantissa
// 1250; 5001 gives the same record. Zero keeps exponent 0.
bytes_t pulse_count(std::uint64_t count) {
  std::uint32_t exponent = 0;
  while ((count >> exponent) > 0x7FF) ++exponent;
  return pulse_record(exponent, static_cast<std::uint32_t>(count >> exponent));
}

namespace {

// The limit lies between 7.000 and 7.001, so 7.000 still writes no seconds.
bool six_byte_timestamps(double v) { return v >= 7.0005; }

}  // namespace

bytes_t timestamp_record(double v, unsigned second, unsigned minute, unsigned hour, unsigned day, unsigned month,
                         unsigned year) {
  bytes_t record = {0xFE};
  if (!older_record_set(v)) record = {0xF5, static_cast<std::uint8_t>(six_byte_timestamps(v) ? 0xED : 0xEF)};
  if (six_byte_timestamps(v)) record.push_back(bcd(second));
  append(record, {bcd(minute), bcd(hour), bcd(day), bcd(month), bcd(year)});
  return record;
}

bytes_t interval_record(double v, unsigned seconds) {
  const bool ten_minutes = seconds == 600;
  if (older_record_set(v)) return {static_cast<std::uint8_t>(ten_minutes ? 0xF3 : 0xF4)};
  // Codes are 7 and 10, one higher once timestamps carry seconds: a minute is 0xF5 0x0A in 6.90,
  // 0xF5 0x0B in 7.09. Values other than 600 count as 60.
  const unsigned index = (ten_minutes ? 7U : 10U) + (six_byte_timestamps(v) ? 1U : 0U);
  return {0xF5, static_cast<std::uint8_t>(index)};
}

bytes_t every_record_log(double v, const log_fill_s& fill) {
  bytes_t log = interval_record(v, 600);
  append(log, timestamp_record(v, 5, 30, 12, 24, 12, 26));
  append(log, fill.first_rows);
  if (older_record_set(v)) {
    append(log, {0xFF, 0x05, 0x00, 0xFC});
    append(log, fill.after_out_of_band);
    append(log, interval_record(v, 60));
    append(log, fill.last_rows);
    append(log, pulse_record(29, 2047));
    return log;
  }
  append(log, {0xF5, 0xEE, 0x03, 0x00});
  append(log, fill.after_out_of_band);
  append(log, fill.events);
  // The length byte counts itself: 3 covers 0xAA and 0xBB.
  if (v >= 6.9) append(log, {0xF8, 0x03, 0xAA, 0xBB});  // diagnostic block
  if (v < 6.9) append(log, {0xF5, 0xF3});               // reserved, skipped
  if (v > 7.08) append(log, {0xF5, 0xEB});              // second calibration set
  append(log, {0xF5, 0xEE, 0x00, 0x00});
  append(log, fill.last_rows);
  return log;
}

transcript_s every_record_transcript(const std::string& fw, const log_fill_s& older, const log_fill_s& newer) {
  transcript_s t;
  t.fw = fw;
  const double v = fw_number(fw);
  t.log = every_record_log(v, older_record_set(v) ? older : newer);
  return t;
}

}  // namespace klreport_test
