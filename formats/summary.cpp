/*
 * Folds the record callbacks of one run into a summary_s and derives means, dose and span from its
 * sums. summary_reset must come first, since the callbacks only add to what is there;
 * summary_finish then closes the dispersion check and stores the result. Breaks and unset-clock
 * anomalies are only flagged when they arrive, and the next row, in summary_add_row, settles them.
 */
#include "formats/summary.h"

#include <cmath>
#include <cstring>

namespace klreport {
namespace {

summary_s& of(void* user) { return *static_cast<summary_s*>(user); }

constexpr double kSecondsPerHour = 3600.0;

// A break before the first row separates nothing and is ignored. The flag becomes a gap only when
// another row follows, so a stop and then a new timestamp between two rows make one gap, and a
// stop after the last row makes none.
void note_break(summary_s& s) {
  if (s.rows > 0) s.break_pending = true;
}

}  // namespace

void summary_reset(summary_s* s) {
  std::memset(s, 0, sizeof *s);
  s->code = KLREPORT_OK;
  dispersion_begin(&s->dispersion);
}

void summary_on_device(void* user, std::int32_t field, const char* text, std::size_t length) {
  if (field < 0 || field >= KLREPORT_DEVICE_FIELDS) return;
  device_text_s& d = of(user).device[field];
  // Cuts a long text so that the terminator still fits; the stored length is that of the cut text.
  if (length >= sizeof d.text) length = sizeof d.text - 1;
  std::memcpy(d.text, text, length);
  d.text[length] = '\0';
  d.length = static_cast<std::uint32_t>(length);
  d.reported = true;
}

void summary_on_bad_data(void* user, std::int32_t /*kind*/, std::uint8_t /*value*/) {
  ++of(user).bad_data;
  dispersion_break(&of(user).dispersion);
}

void summary_on_valid_bytes(void* user, std::uint16_t count) {
  of(user).has_valid_bytes = true;
  of(user).valid_bytes = count;
}

void summary_on_row(void* user, const klreport_row* row) { summary_add_row(of(user), *row); }

void summary_on_interval_changed(void* user, std::uint32_t seconds) {
  summary_s& s = of(user);
  // Any change of interval ends the dispersion run, but only a change to 0 is also a stop and a
  // possible gap.
  dispersion_break(&s.dispersion);
  ++s.interval_changes;
  if (seconds == 0) {
    ++s.stops;
    note_break(s);
  }
}

void summary_on_new_timestamp(void* user, std::int64_t /*time*/) {
  ++of(user).new_timestamps;
  dispersion_break(&of(user).dispersion);
  note_break(of(user));
}

// Every event ends a run of rows for the tube-health check: the pulses
// either side of it need not come from the same source.
void summary_on_oob_interval(void* user, std::int64_t /*time*/, std::uint32_t /*seconds*/) {
  ++of(user).oob_intervals;
  dispersion_break(&of(user).dispersion);
}
void summary_on_dose_rate_overflow(void* user) {
  ++of(user).overflows;
  dispersion_break(&of(user).dispersion);
}
void summary_on_dose_alarm(void* user) {
  ++of(user).dose_alarms;
  dispersion_break(&of(user).dispersion);
}
void summary_on_dose_rate_alarm(void* user) {
  ++of(user).dose_rate_alarms;
  dispersion_break(&of(user).dispersion);
}
void summary_on_cds_changed(void* user, std::uint8_t /*cds*/) {
  ++of(user).cds_changes;
  dispersion_break(&of(user).dispersion);
}

void summary_on_anomaly(void* user, const klreport_anomaly* anomaly) {
  summary_s& s = of(user);
  clock_anomalies_s* kind = anomaly->kind == KLREPORT_CLOCK_BACKWARDS ? &s.clock_backwards
                            : anomaly->kind == KLREPORT_CLOCK_UNSET   ? &s.clock_unset
                                                                      : nullptr;
  if (kind == nullptr) return;
  // The count is tested before it is raised, so only the first anomaly of each kind is copied.
  if (kind->count++ == 0) kind->first = *anomaly;
  if (kind == &s.clock_unset) s.unset_row_pending = true;  // the row that follows
}

klreport_records summary_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.device = summary_on_device;
  r.bad_data = summary_on_bad_data;
  r.valid_bytes = summary_on_valid_bytes;
  r.row = summary_on_row;
  r.interval_changed = summary_on_interval_changed;
  r.new_timestamp = summary_on_new_timestamp;
  r.oob_interval = summary_on_oob_interval;
  r.dose_rate_overflow = summary_on_dose_rate_overflow;
  r.dose_alarm = summary_on_dose_alarm;
  r.dose_rate_alarm = summary_on_dose_rate_alarm;
  r.cds_changed = summary_on_cds_changed;
  r.anomaly = summary_on_anomaly;
  return r;
}

void summary_finish(summary_s* s, std::int32_t code, std::uint32_t line, const char* message, std::size_t length) {
  s->finished = true;
  // Ends the check after the last row, so no row or event callback should follow. The salvaged and
  // stop fields are not touched here, which lets their setters run before or after this call.
  s->counting = dispersion_end(&s->dispersion);
  s->code = code;
  s->line = line;
  if (length >= sizeof s->message) length = sizeof s->message - 1;
  std::memcpy(s->message, message, length);
  s->message[length] = '\0';
}

void summary_salvaged(summary_s* s, std::int32_t rows) {
  s->salvaged = true;
  s->salvaged_rows = rows;
}

void summary_stopped(summary_s* s, std::int32_t stop) { s->stop = stop; }

bool summary_span(const summary_s& s, std::int64_t* seconds) {
  if (s.rows == 0) return false;
  *seconds = s.last_end - s.first_start;
  return true;
}

// Weights each rate by its seconds: 0.1 uSv/h for 60 s and 0.4 for 30 s sum to 18 over 90 s, a
// mean of 0.2. Testing the seconds rather than the rows also avoids dividing by zero when every
// rated row has interval 0.
bool summary_mean_usv_h(const summary_s& s, double* usv_h) {
  if (s.rate_seconds <= 0) return false;
  *usv_h = s.usv_h_seconds / s.rate_seconds;
  return true;
}

// The root of the summed squares, over the same seconds as the mean. Sigmas of 0.03 over 60 s and
// 0.08 over 30 s give 1.8 and 2.4, whose squares add to 9, so the result is 3 / 90, about 0.033.
bool summary_mean_usv_h_sigma(const summary_s& s, double* sigma) {
  if (s.rate_seconds <= 0) return false;
  *sigma = std::sqrt(s.usv_h_seconds_variance) / s.rate_seconds;
  return true;
}

// Tests rows, not seconds: rated rows that cover no time give a dose of 0 here, though they have
// no mean.
bool summary_dose_usv(const summary_s& s, double* usv) {
  if (s.rows_with_rate == 0) return false;
  *usv = s.usv_h_seconds / kSecondsPerHour;
  return true;
}

bool summary_has_anomalies(const summary_s& s) { return s.clock_backwards.count > 0 || s.clock_unset.count > 0; }

const device_text_s* summary_device_text(const summary_s& s, std::int32_t field) {
  if (field < 0 || field >= KLREPORT_DEVICE_FIELDS) return nullptr;
  const device_text_s& d = s.device[field];
  if (!d.reported || std::strcmp(d.text, "N/A") == 0) return nullptr;
  return &d;
}

}  // namespace klreport
