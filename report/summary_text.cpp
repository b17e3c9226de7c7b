/*
 * Prints a finished summary_s as a readable block, one labelled line per topic. write_summary_text
 * goes through the topics in order: it writes a label, has the value written and then ends the
 * line itself, so the helpers that write values add no line break. The text goes to the sink in
 * the order of the calls. A value the log cannot supply becomes "N/A" or a short phrase, so its
 * label is still printed.
 */
#include "report/summary_text.h"

#include "report/decimal.h"
#include "report/figures.h"
#include "report/sink_writer.h"
#include "report/utc_calendar.h"
#include "report/utc_text.h"

namespace klreport {
namespace {

void put_na() { sink_put_literal("N/A"); }
void end_line() { sink_put_char('\n'); }

void put_time(std::int64_t ts) {
  char* o = sink_reserve(kUtcTextLength);
  const std::size_t n = format_utc_readable(o, ts);
  // A length of 0 means that the time could not be converted; the reserved space is then left
  // uncommitted and the note is written instead.
  if (n == 0) {
    sink_put_literal("(ts conversion failed!!)");
    return;
  }
  sink_commit(o + n);
}

void put_text(const device_text_s& d) { sink_put(d.text, d.length); }

// "Akku, S/N 104233, tube ZP 1401": the parts the log has. The tube is the
// one the firmware is built for; old firmware names only the calibration's.
void put_device(const summary_s& s) {
  const device_text_s* type = summary_device_text(s, KLREPORT_DEVICE_TYPE);
  const device_text_s* serial = summary_device_text(s, KLREPORT_SERIAL);
  const device_text_s* tube = summary_device_text(s, KLREPORT_FW_TUBE);
  if (tube == nullptr) tube = summary_device_text(s, KLREPORT_CAL_TUBE);
  if (type == nullptr && serial == nullptr && tube == nullptr) {
    put_na();
    return;
  }
  // Stays empty until a part has been written, so a log without a device type starts with "S/N"
  // and not with a comma.
  const char* separator = "";
  if (type != nullptr) {
    put_text(*type);
    separator = ", ";
  }
  if (serial != nullptr) {
    sink_put(separator);
    sink_put_literal("S/N ");
    put_text(*serial);
    separator = ", ";
  }
  if (tube != nullptr) {
    sink_put(separator);
    sink_put_literal("tube ");
    put_text(*tube);
  }
}

// "1 d 02:03:04 (93784 s)"; below a day "02:03:04 (7384 s)".
void put_span(std::int64_t seconds) {
  // Negated as unsigned, because the lowest int64 has no positive counterpart and negating it as
  // signed would overflow.
  const std::uint64_t magnitude =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  if (seconds < 0) sink_put_char('-');
  const std::uint64_t days = magnitude / kSecondsPerDay;
  // 93784 s leave 7384 after one day: 7384 / 3600 is 2, 7384 / 60 % 60 is 3 and 7384 % 60 is 4,
  // hence 02:03:04. The rest is below a day, so two digits hold the hours.
  const auto rest = static_cast<unsigned>(magnitude % kSecondsPerDay);
  if (days > 0) {
    sink_put_unsigned(days);
    sink_put_literal(" d ");
  }
  char hms[8];
  put_pair(hms, rest / 3600);
  hms[2] = ':';
  put_pair(hms + 3, rest / 60 % 60);
  hms[5] = ':';
  put_pair(hms + 6, rest % 60);
  sink_put(hms, sizeof hms);
  sink_put_literal(" (");
  sink_put_signed(seconds);
  sink_put_literal(" s)");
}

// Rates with the figures their counting supports (min and max: the sigma
// of their rows; the mean: of all rows).
void put_rates(const summary_s& s) {
  double mean = 0;
  double mean_sigma = 0;
  if (s.rows_with_rate == 0) {
    put_na();
    return;
  }
  sink_put_literal("min ");
  sink_put_figures(s.min_usv_h, s.min_usv_h_sigma);
  sink_put_literal(", mean ");
  // Both calls have to succeed, since the mean is printed with its sigma; otherwise the mean alone
  // reads N/A, between a min and a max that still stand.
  if (summary_mean_usv_h(s, &mean) && summary_mean_usv_h_sigma(s, &mean_sigma)) {
    sink_put_figures(mean, mean_sigma);
  } else {
    put_na();
  }
  sink_put_literal(", max ");
  sink_put_figures(s.max_usv_h, s.max_usv_h_sigma);
  sink_put_literal(" uSv/h");
}

// Ends the text that put_counting begins. With 2 windows over and 1 under out of 40 it starts "; 3
// of 40 windows flagged: 2 over-dispersed" and goes on to "1 under-dispersed".
void put_flagged(const dispersion_result_s& c) {
  const std::uint32_t flagged = c.over + c.under;
  if (flagged == 0) {
    sink_put_literal(", none flagged");
    return;
  }
  sink_put_literal("; ");
  sink_put_unsigned(flagged);
  sink_put_literal(" of ");
  sink_put_unsigned(c.windows);
  sink_put(c.windows == 1 ? " window flagged: " : " windows flagged: ");
  // Each kind gets its own count only when both occur; with one kind, the total before it has
  // already given the number.
  const bool both = c.over > 0 && c.under > 0;
  if (c.over > 0) {
    if (both) {
      sink_put_unsigned(c.over);
      sink_put_char(' ');
    }
    sink_put_literal("over-dispersed (noise or a varying source)");
  }
  if (both) sink_put_literal(", ");
  if (c.under > 0) {
    if (both) {
      sink_put_unsigned(c.under);
      sink_put_char(' ');
    }
    sink_put_literal("under-dispersed (a saturated or stuck counter)");
  }
}

// The tube-health check: the combined index of dispersion and the windows
// beyond their chi-square band.
void put_counting(const dispersion_result_s& c) {
  if (c.windows == 0) {
    sink_put_literal("no run of 30 like rows to test");
    return;
  }
  sink_put_literal("dispersion ");
  sink_put_fixed(c.dispersion, 2);
  sink_put_literal(" over ");
  sink_put_unsigned(c.windows);
  sink_put(c.windows == 1 ? " window of " : " windows of ");
  // Windows that all have 30 rows read "30 rows"; lengths from 30 to 45 read "30 to 45 rows".
  if (c.min_rows != c.max_rows) {
    sink_put_unsigned(c.min_rows);
    sink_put_literal(" to ");
  }
  sink_put_unsigned(c.max_rows);
  sink_put_literal(" rows");
  put_flagged(c);
}

void put_result(const summary_s& s) {
  sink_put_signed(s.code);
  // A complete run returns here, so a line or a message in the summary is not printed for it.
  if (s.code == KLREPORT_OK) {
    sink_put_literal(", complete");
    return;
  }
  if (s.salvaged) sink_put_literal(", salvaged");
  sink_put_literal(", stopped");
  if (s.line != 0) {
    sink_put_literal(" at line ");
    sink_put_unsigned(s.line);
  }
  if (s.message[0] != '\0') {
    sink_put_literal(": ");
    sink_put(s.message);
  }
}

// "clock set back 3 times, first at row 57 (2026-12-20 10:15:30 UTC), by
// 150 s": rows counted from 1, as a reader counts them.
void put_set_back(const clock_anomalies_s& a) {
  sink_put_literal("clock set back ");
  if (a.count == 1) {
    sink_put_literal("once, at row ");
  } else {
    sink_put_unsigned(a.count);
    sink_put_literal(" times, first at row ");
  }
  // The row index counts from 0, so 56 is printed as 57; widening it before the addition keeps the
  // sum from overflowing a narrower field.
  sink_put_signed(static_cast<std::int64_t>(a.first.row) + 1);
  sink_put_literal(" (");
  put_time(a.first.time);
  sink_put_literal("), by ");
  sink_put_signed(a.first.seconds);
  sink_put_literal(" s");
}

// "12 rows before the clock was set"
void put_unset(const clock_anomalies_s& a) {
  sink_put_unsigned(a.count);
  sink_put(a.count == 1 ? " row" : " rows");
  sink_put_literal(" before the clock was set");
}

void put_warnings(const summary_s& s) {
  if (!summary_has_anomalies(s)) {
    sink_put_literal("none");
    return;
  }
  if (s.clock_backwards.count > 0) put_set_back(s.clock_backwards);
  if (s.clock_unset.count > 0) {
    if (s.clock_backwards.count > 0) sink_put_literal("; ");
    put_unset(s.clock_unset);
  }
}

void label(const char* text) { sink_put(text); }

}  // namespace

void write_summary_text(const summary_s& s) {
  // Without a row there is no first start and no last end, so both times read N/A instead of
  // showing a date made from an unset value.
  const bool rows = s.rows > 0;
  std::int64_t span = 0;
  double dose = 0;

  label("Device     : ");
  put_device(s);
  end_line();
  label("Firmware   : ");
  const device_text_s* firmware = summary_device_text(s, KLREPORT_FIRMWARE);
  firmware != nullptr ? put_text(*firmware) : put_na();
  end_line();
  label("First time : ");
  rows ? put_time(s.first_start) : put_na();
  end_line();
  label("Last time  : ");
  rows ? put_time(s.last_end) : put_na();
  end_line();
  label("Span       : ");
  // The condition fills `span` before put_span reads it; when summary_span returns false, the 0
  // set above is not printed.
  summary_span(s, &span) ? put_span(span) : put_na();
  end_line();
  label("Rows       : ");
  sink_put_unsigned(s.rows);
  sink_put_literal(", ");
  sink_put_unsigned(s.rows_with_rate);
  sink_put_literal(" with a dose rate");
  end_line();
  label("Pulses     : ");
  sink_put_unsigned(s.pulses);
  end_line();
  label("Dose rate  : ");
  put_rates(s);
  end_line();
  label("Maximum at : ");
  // Asks for rows with a rate, not just for rows: a log whose rows all lack a rate has times to
  // show but no maximum.
  s.rows_with_rate > 0 ? put_time(s.max_time) : put_na();
  end_line();
  label("Dose       : ");
  if (summary_dose_usv(s, &dose)) {
    sink_put_fixed(dose, 6);
    sink_put_literal(" uSv");
  } else {
    put_na();
  }
  end_line();
  label("Alarms     : ");
  sink_put_unsigned(s.dose_alarms);
  sink_put_literal(" dose, ");
  sink_put_unsigned(s.dose_rate_alarms);
  sink_put_literal(" dose rate");
  end_line();
  label("Overflows  : ");
  sink_put_unsigned(s.overflows);
  end_line();
  label("Gaps       : ");
  sink_put_unsigned(s.gaps);
  sink_put_literal(" (new timestamps: ");
  sink_put_unsigned(s.new_timestamps);
  sink_put_literal(", stops: ");
  sink_put_unsigned(s.stops);
  sink_put_char(')');
  end_line();
  label("Warnings   : ");
  put_warnings(s);
  end_line();
  label("Counting   : ");
  put_counting(s.counting);
  end_line();
  label("Result     : ");
  put_result(s);
  end_line();
}

}  // namespace klreport
