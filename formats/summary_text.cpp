/*
 * Writes the summary as labelled lines into the sink of the formatting state, in the order of the
 * calls. The entry point writes a label, lets a helper append the value, then ends the line; the
 * helpers therefore write no line end, except the one for merged logs, which writes whole lines or
 * nothing. A value the summary lacks becomes "N/A" or a short phrase, so its label still appears.
 * The time helper also uses the day kept in the state, which saves a calendar conversion when
 * successive times share a day.
 */
#include "formats/summary_text.h"

#include "formats/figures.h"
#include "formats/sink_writer.h"
#include "formats/utc_text.h"
#include "report/decimal.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

void put_na(formats_state& f) { sink_put_literal(f.sink, "N/A"); }
void end_line(formats_state& f) { sink_put_char(f.sink, '\n'); }

// Formats straight into reserved sink space, so the reservation must cover the longest text, 23
// characters. The commit takes the end of what was written, not a length. On a result of 0 no byte
// has been written and nothing is committed; the fallback text takes the place of the time.
void put_time(formats_state& f, std::int64_t ts) {
  char* o = sink_reserve(f.sink, kUtcTextLength);
  const std::size_t n = format_utc_readable(f.utc, o, ts);
  if (n == 0) {
    sink_put_literal(f.sink, "(ts conversion failed!!)");
    return;
  }
  sink_commit(f.sink, o + n);
}

void put_text(formats_state& f, const device_text_s& d) { sink_put(f.sink, d.text, d.length); }

// "Akku, S/N 104233, tube ZP 1401": the parts the log has. The tube is the
// one the firmware is built for; old firmware names only the calibration's.
void put_device(formats_state& f, const summary_s& s) {
  const device_text_s* type = summary_device_text(s, KLREPORT_DEVICE_TYPE);
  const device_text_s* serial = summary_device_text(s, KLREPORT_SERIAL);
  const device_text_s* tube = summary_device_text(s, KLREPORT_FW_TUBE);
  if (tube == nullptr) tube = summary_device_text(s, KLREPORT_CAL_TUBE);
  if (type == nullptr && serial == nullptr && tube == nullptr) {
    put_na(f);
    return;
  }
  // Empty until a part has been written, so whichever part comes first gets no comma. With no
  // type, the line reads "S/N 104233, tube ZP 1401".
  const char* separator = "";
  if (type != nullptr) {
    put_text(f, *type);
    separator = ", ";
  }
  if (serial != nullptr) {
    sink_put(f.sink, separator);
    sink_put_literal(f.sink, "S/N ");
    put_text(f, *serial);
    separator = ", ";
  }
  if (tube != nullptr) {
    sink_put(f.sink, separator);
    sink_put_literal(f.sink, "tube ");
    put_text(f, *tube);
  }
}

// "1 d 02:03:04 (93784 s)"; below a day "02:03:04 (7384 s)".
void put_span(formats_state& f, std::int64_t seconds) {
  // Negated as unsigned, because the smallest 64-bit value has no positive signed counterpart and
  // negating it as signed would overflow. For -5 this gives 5.
  const std::uint64_t magnitude =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  if (seconds < 0) sink_put_char(f.sink, '-');
  const std::uint64_t days = magnitude / kSecondsPerDay;
  // For 93784 s, days is 1 and rest 7384: 7384 / 3600 = 2, 7384 / 60 % 60 = 3 and 7384 % 60 = 4,
  // hence "1 d 02:03:04". As rest stays below one day, the hours end at 23 and fit two digits.
  const auto rest = static_cast<unsigned>(magnitude % kSecondsPerDay);
  if (days > 0) {
    sink_put_unsigned(f.sink, days);
    sink_put_literal(f.sink, " d ");
  }
  // Exactly eight characters with no terminator, so it must be written with its size.
  char hms[8];
  put_pair(hms, rest / 3600);
  hms[2] = ':';
  put_pair(hms + 3, rest / 60 % 60);
  hms[5] = ':';
  put_pair(hms + 6, rest % 60);
  sink_put(f.sink, hms, sizeof hms);
  sink_put_literal(f.sink, " (");
  sink_put_signed(f.sink, seconds);
  sink_put_literal(f.sink, " s)");
}

// Rates with the figures their counting supports (min and max: the sigma
// of their rows; the mean: of all rows).
void put_rates(formats_state& f, const summary_s& s) {
  double mean = 0;
  double mean_sigma = 0;
  if (s.rows_with_rate == 0) {
    put_na(f);
    return;
  }
  sink_put_literal(f.sink, "min ");
  sink_put_figures(f.sink, s.min_usv_h, s.min_usv_h_sigma);
  sink_put_literal(f.sink, ", mean ");
  // The mean needs its sigma too, since that decides how many figures are shown. If either is
  // unavailable, only the mean becomes "N/A"; minimum and maximum are still written.
  if (summary_mean_usv_h(s, &mean) && summary_mean_usv_h_sigma(s, &mean_sigma)) {
    sink_put_figures(f.sink, mean, mean_sigma);
  } else {
    put_na(f);
  }
  sink_put_literal(f.sink, ", max ");
  sink_put_figures(f.sink, s.max_usv_h, s.max_usv_h_sigma);
  sink_put_literal(f.sink, " uSv/h");
}

// Continues the line begun by put_counting, so each outcome starts with its own punctuation.
void put_flagged(formats_state& f, const dispersion_result_s& c) {
  const std::uint32_t flagged = c.over + c.under;
  if (flagged == 0) {
    sink_put_literal(f.sink, ", none flagged");
    return;
  }
  sink_put_literal(f.sink, "; ");
  sink_put_unsigned(f.sink, flagged);
  sink_put_literal(f.sink, " of ");
  sink_put_unsigned(f.sink, c.windows);
  sink_put(f.sink, c.windows == 1 ? " window flagged: " : " windows flagged: ");
  // The count of each kind is written only when both occur; otherwise the total already gives it.
  // With over 2, under 1 and 10 windows: "; 3 of 10 windows flagged: 2 over-dispersed (...), 1
  // under-dispersed (...)". With under 0 and over 3, the kind follows the colon without a number.
  const bool both = c.over > 0 && c.under > 0;
  if (c.over > 0) {
    if (both) {
      sink_put_unsigned(f.sink, c.over);
      sink_put_char(f.sink, ' ');
    }
    sink_put_literal(f.sink, "over-dispersed (noise or a varying source)");
  }
  if (both) sink_put_literal(f.sink, ", ");
  if (c.under > 0) {
    if (both) {
      sink_put_unsigned(f.sink, c.under);
      sink_put_char(f.sink, ' ');
    }
    sink_put_literal(f.sink, "under-dispersed (a saturated or stuck counter)");
  }
}

// The tube-health check: the combined index of dispersion and the windows
// beyond their chi-square band.
void put_counting(formats_state& f, const dispersion_result_s& c) {
  if (c.windows == 0) {
    sink_put_literal(f.sink, "no run of 30 like rows to test");
    return;
  }
  sink_put_literal(f.sink, "dispersion ");
  sink_put_fixed(f.sink, c.dispersion, 2);
  sink_put_literal(f.sink, " over ");
  sink_put_unsigned(f.sink, c.windows);
  sink_put(f.sink, c.windows == 1 ? " window of " : " windows of ");
  // Windows of equal size show one number, "2 windows of 30 rows"; otherwise the range, "2 windows
  // of 30 to 45 rows".
  if (c.min_rows != c.max_rows) {
    sink_put_unsigned(f.sink, c.min_rows);
    sink_put_literal(f.sink, " to ");
  }
  sink_put_unsigned(f.sink, c.max_rows);
  sink_put_literal(f.sink, " rows");
  put_flagged(f, c);
}

void put_result(formats_state& f, const summary_s& s) {
  sink_put_signed(f.sink, s.code);
  if (s.code == KLREPORT_OK) {
    sink_put_literal(f.sink, ", complete");
    return;
  }
  if (s.salvaged) sink_put_literal(f.sink, ", salvaged");
  sink_put_literal(f.sink, ", stopped");
  if (s.line != 0) {
    sink_put_literal(f.sink, " at line ");
    sink_put_unsigned(f.sink, s.line);
  }
  if (s.message[0] != '\0') {
    sink_put_literal(f.sink, ": ");
    sink_put(f.sink, s.message);
  }
}

// "clock set back 3 times, first at row 57 (2026-12-20 10:15:30 UTC), by
// 150 s": rows counted from 1, as a reader counts them.
void put_set_back(formats_state& f, const clock_anomalies_s& a) {
  // Expects a count of at least 1, which put_warnings checks; the row, time and step describe the
  // first occurrence only.
  sink_put_literal(f.sink, "clock set back ");
  if (a.count == 1) {
    sink_put_literal(f.sink, "once, at row ");
  } else {
    sink_put_unsigned(f.sink, a.count);
    sink_put_literal(f.sink, " times, first at row ");
  }
  // The stored row counts from 0, so 56 is shown as 57. It is widened before the addition, so that
  // the sum is made in 64 bits.
  sink_put_signed(f.sink, static_cast<std::int64_t>(a.first.row) + 1);
  sink_put_literal(f.sink, " (");
  put_time(f, a.first.time);
  sink_put_literal(f.sink, "), by ");
  sink_put_signed(f.sink, a.first.seconds);
  sink_put_literal(f.sink, " s");
}

// "12 rows before the clock was set"
void put_unset(formats_state& f, const clock_anomalies_s& a) {
  sink_put_unsigned(f.sink, a.count);
  sink_put(f.sink, a.count == 1 ? " row" : " rows");
  sink_put_literal(f.sink, " before the clock was set");
}

// Relies on summary_has_anomalies agreeing with the two counts below: were it true with both at 0,
// nothing would follow the label. A further kind of anomaly needs its own branch here.
void put_warnings(formats_state& f, const summary_s& s) {
  if (!summary_has_anomalies(s)) {
    sink_put_literal(f.sink, "none");
    return;
  }
  if (s.clock_backwards.count > 0) put_set_back(f, s.clock_backwards);
  if (s.clock_unset.count > 0) {
    if (s.clock_backwards.count > 0) sink_put_literal(f.sink, "; ");
    put_unset(f, s.clock_unset);
  }
}

// Adds no padding: the caller's text must bring the full 13 characters, colon and space included,
// to keep the values aligned.
void label(formats_state& f, const char* text) { sink_put(f.sink, text); }

// A log merged from several readouts names them and counts the rows they
// disagree on, whose value is the latest readout's:
//   Readouts   : 2 merged: 071b11918e0f, 98a778486d9a
//   Conflicts  : 1 row, the latest readout's value shown
void put_merged(formats_state& f) {
  const klreport_record_source* m = f.merged;
  // Writes nothing at all for a log that is not merged, not even a line end, which is why the
  // caller adds none after this call.
  if (m == nullptr || m->merged == 0) return;
  label(f, "Readouts   : ");
  sink_put_unsigned(f.sink, m->readouts);
  sink_put_literal(f.sink, " merged");
  if (m->readout_names_length > 0) {
    sink_put_literal(f.sink, ": ");
    sink_put(f.sink, m->readout_names, m->readout_names_length);
  }
  end_line(f);
  label(f, "Conflicts  : ");
  if (m->conflict_count == 0) {
    sink_put_literal(f.sink, "none");
  } else {
    sink_put_unsigned(f.sink, m->conflict_count);
    sink_put(f.sink, m->conflict_count == 1 ? " row" : " rows");
    sink_put_literal(f.sink, ", the latest readout's value shown");
  }
  end_line(f);
}

}  // namespace

void write_summary_text(formats_state& f, const summary_s& s) {
  const bool rows = s.rows > 0;
  // Set through pointers by the summary functions and read only after those return true.
  std::int64_t span = 0;
  double dose = 0;

  label(f, "Device     : ");
  put_device(f, s);
  end_line(f);
  label(f, "Firmware   : ");
  const device_text_s* firmware = summary_device_text(s, KLREPORT_FIRMWARE);
  firmware != nullptr ? put_text(f, *firmware) : put_na(f);
  end_line(f);
  label(f, "First time : ");
  rows ? put_time(f, s.first_start) : put_na(f);
  end_line(f);
  label(f, "Last time  : ");
  rows ? put_time(f, s.last_end) : put_na(f);
  end_line(f);
  label(f, "Span       : ");
  summary_span(s, &span) ? put_span(f, span) : put_na(f);
  end_line(f);
  label(f, "Rows       : ");
  sink_put_unsigned(f.sink, s.rows);
  sink_put_literal(f.sink, ", ");
  sink_put_unsigned(f.sink, s.rows_with_rate);
  sink_put_literal(f.sink, " with a dose rate");
  end_line(f);
  label(f, "Pulses     : ");
  sink_put_unsigned(f.sink, s.pulses);
  end_line(f);
  label(f, "Dose rate  : ");
  put_rates(f, s);
  end_line(f);
  label(f, "Maximum at : ");
  // Depends on rows with a rate, not on rows: a log whose rows all lack a rate still shows its
  // first and last time, but "N/A" here.
  s.rows_with_rate > 0 ? put_time(f, s.max_time) : put_na(f);
  end_line(f);
  label(f, "Dose       : ");
  if (summary_dose_usv(s, &dose)) {
    // A fixed six decimals, unlike the dose rates, whose figures follow their sigma.
    sink_put_fixed(f.sink, dose, 6);
    sink_put_literal(f.sink, " uSv");
  } else {
    put_na(f);
  }
  end_line(f);
  label(f, "Alarms     : ");
  sink_put_unsigned(f.sink, s.dose_alarms);
  sink_put_literal(f.sink, " dose, ");
  sink_put_unsigned(f.sink, s.dose_rate_alarms);
  sink_put_literal(f.sink, " dose rate");
  end_line(f);
  label(f, "Overflows  : ");
  sink_put_unsigned(f.sink, s.overflows);
  end_line(f);
  label(f, "Gaps       : ");
  sink_put_unsigned(f.sink, s.gaps);
  sink_put_literal(f.sink, " (new timestamps: ");
  sink_put_unsigned(f.sink, s.new_timestamps);
  sink_put_literal(f.sink, ", stops: ");
  sink_put_unsigned(f.sink, s.stops);
  sink_put_char(f.sink, ')');
  end_line(f);
  label(f, "Warnings   : ");
  put_warnings(f, s);
  end_line(f);
  label(f, "Counting   : ");
  put_counting(f, s.counting);
  end_line(f);
  put_merged(f);
  label(f, "Result     : ");
  put_result(f, s);
  end_line(f);
}

}  // namespace klreport
