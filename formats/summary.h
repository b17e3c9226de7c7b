// The few numbers that sum a log up, gathered from the records of one run:
// a record consumer whose callbacks take a summary_s as their `user`.
//
// It keeps every device-information text as well, so that a format can write
// them together once the device part of the log is over. Plain data in a
// fixed struct; nothing is allocated.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "formats/counting.h"

namespace klreport {

// A device text is a transcript line or a part of one.
constexpr std::size_t kDeviceTextCapacity = KLREPORT_MAX_LINE_CHARS + 1;

struct device_text_s {
  bool reported;  // the analyser reported the field
  std::uint32_t length;
  char text[kDeviceTextCapacity];  // NUL-terminated
};

// The rows of one kind of clock anomaly and the first of them (kind 0 when
// there is none).
struct clock_anomalies_s {
  std::uint32_t count;
  klreport_anomaly first;
};

struct summary_s {
  // Device information, indexed by klreport_device_field; a field reported
  // twice keeps its last text.
  device_text_s device[KLREPORT_DEVICE_FIELDS];
  bool has_valid_bytes;
  std::uint16_t valid_bytes;
  std::uint32_t bad_data;  // bad-data items met

  // Data rows. The log covers from first_start, the start of the first row's
  // interval (of the first row with a set clock, where there is one), to
  // last_end, the end of the last row (log order).
  std::uint32_t rows;
  std::uint32_t timed_rows;  // rows after the clock was set
  bool unset_row_pending;    // a clock_unset anomaly came: its row is next
  std::uint32_t rows_with_rate;
  std::uint64_t pulses;  // over every row
  std::int64_t first_start;
  std::int64_t last_end;
  // Over the rows with a dose rate: the extremes (the first row that reaches
  // the maximum gives max_time, the end of its interval), the seconds they
  // cover, and the sum of rate x seconds, in uSv/h x s.
  float min_usv_h;
  float max_usv_h;
  std::int64_t max_time;
  double rate_seconds;
  double usv_h_seconds;
  // The counting uncertainties of the extremes' rows (-1: none), and the
  // sum of (sigma x seconds)^2 over the rows, in (uSv/h x s)^2: the counts
  // of the rows are independent, so their spreads add in squares.
  float min_usv_h_sigma;
  float max_usv_h_sigma;
  double usv_h_seconds_variance;

  // Events.
  std::uint32_t dose_alarms;
  std::uint32_t dose_rate_alarms;
  std::uint32_t overflows;
  std::uint32_t new_timestamps;
  std::uint32_t stops;  // interval changes to 0: logging stopped
  std::uint32_t interval_changes;
  std::uint32_t oob_intervals;
  std::uint32_t cds_changes;
  // Breaks of the row sequence: a new timestamp or a stop between two rows,
  // counted once however many come together.
  std::uint32_t gaps;
  bool break_pending;

  // Clock anomalies: rows that start before the row before them ended, and
  // rows before the first timestamp, whose times count from 1970.
  clock_anomalies_s clock_backwards;
  clock_anomalies_s clock_unset;

  // The tube-health check over the rows and the events between them, and
  // what it found, set by summary_finish.
  dispersion_s dispersion;
  dispersion_result_s counting;

  // The result of the run, set by summary_finish.
  bool finished;
  std::int32_t code;                        // a klreport_code
  std::uint32_t line;                       // klreport_result.line; 0: none
  char message[KLREPORT_MESSAGE_CAPACITY];  // "" after a complete run
  bool salvaged;                            // set by summary_salvaged
  std::int32_t salvaged_rows;
  std::int32_t stop;  // a klreport_stop, set by summary_stopped
};

// An empty summary, before the first record.
void summary_reset(summary_s* s);

// The record callbacks, `user` a summary_s*. Other consumers that keep a
// summary beside their own output call them from their callbacks.
void summary_on_device(void* user, std::int32_t field, const char* text, std::size_t length);
void summary_on_bad_data(void* user, std::int32_t kind, std::uint8_t value);
void summary_on_valid_bytes(void* user, std::uint16_t count);
void summary_on_row(void* user, const klreport_row* row);
void summary_on_interval_changed(void* user, std::uint32_t seconds);
void summary_on_new_timestamp(void* user, std::int64_t time);
void summary_on_oob_interval(void* user, std::int64_t time, std::uint32_t seconds);
void summary_on_dose_rate_overflow(void* user);
void summary_on_dose_alarm(void* user);
void summary_on_dose_rate_alarm(void* user);
void summary_on_cds_changed(void* user, std::uint8_t cds);
void summary_on_anomaly(void* user, const klreport_anomaly* anomaly);

// summary_on_row's work, inline for a format that writes each row as well
// and keeps its summary beside: the row costs no call and no reload of what
// the format has read of it already.
inline void summary_add_row(summary_s& s, const klreport_row& row);

// All of them, for klreport_read.
klreport_records summary_records();

// Stores the run's result: its code, the line it stopped at (0: none) and
// its message (cut to fit).
void summary_finish(summary_s* s, std::int32_t code, std::uint32_t line, const char* message, std::size_t length);
// Marks the run as salvaged: its `rows` data rows come from the dump lines
// before the one that failed.
void summary_salvaged(summary_s* s, std::int32_t rows);
// Stores where the run stopped: a klreport_stop.
void summary_stopped(summary_s* s, std::int32_t stop);

// Derived numbers; false when the log has none (no row, no row with a rate,
// no second under a rate).
bool summary_span(const summary_s& s, std::int64_t* seconds);
bool summary_mean_usv_h(const summary_s& s, double* usv_h);
// The counting uncertainty of that mean, in uSv/h.
bool summary_mean_usv_h_sigma(const summary_s& s, double* sigma);
// The dose accumulated over the rows with a rate, in uSv: the sum of rate x
// interval / 3600.
bool summary_dose_usv(const summary_s& s, double* usv);

// Whether the log has a clock anomaly of either kind.
bool summary_has_anomalies(const summary_s& s);

// The device text of `field` when the log has one: reported and not "N/A".
const device_text_s* summary_device_text(const summary_s& s, std::int32_t field);

namespace summary_detail {

inline void add_rate(summary_s& s, const klreport_row& row) {
  if (s.rows_with_rate == 0 || row.usv_h < s.min_usv_h) {
    s.min_usv_h = row.usv_h;
    s.min_usv_h_sigma = row.usv_h_sigma;
  }
  if (s.rows_with_rate == 0 || row.usv_h > s.max_usv_h) {
    s.max_usv_h = row.usv_h;
    s.max_usv_h_sigma = row.usv_h_sigma;
    s.max_time = row.time;
  }
  ++s.rows_with_rate;
  const double seconds = static_cast<double>(row.interval);
  s.rate_seconds += seconds;
  s.usv_h_seconds += static_cast<double>(row.usv_h) * seconds;
  if (row.usv_h_sigma > 0) {
    const double spread = static_cast<double>(row.usv_h_sigma) * seconds;
    s.usv_h_seconds_variance += spread * spread;
  }
}

}  // namespace summary_detail

inline void summary_add_row(summary_s& s, const klreport_row& row) {
  // Rows before the clock was set count from 1970: the log's first time is
  // that of its first row with a set clock, when it has one.
  const bool unset = s.unset_row_pending;
  s.unset_row_pending = false;
  // No row before is timed where there is no row before: once a row is
  // timed, one test is all a row takes here.
  if (s.timed_rows == 0 && (s.rows == 0 || !unset)) {
    s.first_start = row.time - static_cast<std::int64_t>(row.interval);
  }
  s.timed_rows += unset ? 0 : 1;
  if (s.break_pending) {
    ++s.gaps;
    s.break_pending = false;
  }
  ++s.rows;
  s.pulses += row.pulses;
  s.last_end = row.time;
  dispersion_row(&s.dispersion, row.pulses, row.interval);
  if (row.has_rate != 0) summary_detail::add_rate(s, row);
}

}  // namespace klreport
