#include "formats/json_writer.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "formats/shortest_cache.h"
#include "formats/shortest_decimal.h"
#include "formats/sink_writer.h"
#include "formats/utc_text.h"
#include "report/decimal.h"

namespace klreport {
namespace {

// The device fields' names, by klreport_device_field.
constexpr const char* kDeviceKeys[KLREPORT_DEVICE_FIELDS] = {
    "analyser", "dump_info", "firmware",  "tube",    "device_type", "flags",
    "serial",   "dump_date", "dump_time", "hw_info", "status",      "calibration_tube",
};

// Bad-data kinds 1 .. 8 by what was bad.
constexpr const char* kBadDataNames[] = {
    nullptr, "serial", "time", "date", "tube", "device_type", "flags", "flags_byte1", "flags_byte2",
};

constexpr const char* kCodeNames[] = {"ok", "analysis_error", "row_overflow", "col_overflow"};

// The klreport_stop kinds by value: each enumerator's name after
// KLREPORT_STOP_, in lower case.
constexpr const char* kStopNames[] = {
    "none",        "empty",           "not_transcript",   "row_overflow",     "col_overflow", "no_version",
    "no_hardware", "no_status",       "no_calibration",   "no_dump",          "version_line", "cal_mode",
    "cal_invalid", "cal_header",      "cal_adjust",       "cal_items",        "cal2_header",  "cal2_items",
    "dump_header", "dump_blank_line", "dumpline5_length", "dumpline6_length", "dump_address", "dump_checksum",
    "log_pointer", "log_record",
};
static_assert(sizeof kStopNames / sizeof kStopNames[0] == KLREPORT_STOP_LOG_RECORD + 1, "a name for every kind");

constexpr char kHex[] = "0123456789ABCDEF";

void put_escaped(formats_state& f, unsigned char b) {
  if (b == '"' || b == '\\') {
    const char pair[2] = {'\\', static_cast<char>(b)};
    sink_put(f.sink, pair, 2);
  } else if (b < 0x20) {
    const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
    sink_put(f.sink, escape, 6);
  } else {  // Latin-1 above 0x7F: two bytes of UTF-8
    const char utf8[2] = {static_cast<char>(0xC0 | b >> 6), static_cast<char>(0x80 | (b & 0x3F))};
    sink_put(f.sink, utf8, 2);
  }
}

void put_null(formats_state& f) { sink_put_literal(f.sink, "null"); }

// names[value] as a JSON string; null for a value the table has no name for.
template <std::size_t N>
void put_name(formats_state& f, const char* const (&names)[N], std::int32_t value) {
  if (value < 0 || static_cast<std::size_t>(value) >= N) return put_null(f);
  sink_put_char(f.sink, '"');
  sink_put(f.sink, names[value]);
  sink_put_char(f.sink, '"');
}

void put_time(formats_state& f, std::int64_t ts) {
  char* o = sink_reserve(f.sink, kUtcTextLength + 2);
  const std::size_t n = format_utc_iso(f.utc, o + 1, ts);
  if (n == 0) {
    put_null(f);
    return;
  }
  o[0] = '"';
  o[n + 1] = '"';
  sink_commit(f.sink, o + n + 2);
}

void put_float(formats_state& f, float v) {
  if (!sink_put_shortest(f.sink, v)) put_null(f);
}

void put_double(formats_state& f, double v) {
  if (!sink_put_shortest(f.sink, v)) put_null(f);
}

void put_device_text(formats_state& f, const summary_s& s, std::int32_t field) {
  const device_text_s* d = summary_device_text(s, field);
  if (d == nullptr) {
    put_null(f);
  } else {
    json_put_string(f, d->text, d->length);
  }
}

void put_key(formats_state& f, const char* key) {
  sink_put_char(f.sink, '"');
  sink_put(f.sink, key);
  sink_put_literal(f.sink, "\":");
}

void put_bad_data_event(formats_state& f, const bad_data_s& b) {
  sink_put_literal(f.sink, "{\"type\":\"event\",\"kind\":\"bad_data\",\"data\":");
  const bool named = b.kind > 0 && static_cast<std::size_t>(b.kind) < sizeof kBadDataNames / sizeof kBadDataNames[0];
  if (named) {
    sink_put_char(f.sink, '"');
    sink_put(f.sink, kBadDataNames[b.kind]);
    sink_put_char(f.sink, '"');
  } else {
    sink_put_signed(f.sink, b.kind);
  }
  sink_put_literal(f.sink, ",\"value\":");
  sink_put_unsigned(f.sink, b.value);
  sink_put_literal(f.sink, ",\"text\":\"Bad data\"}\n");
}

void write_device(formats_state& f) {
  f.json.device_written = true;
  sink_put_literal(f.sink, "{\"type\":\"device\"");
  for (std::int32_t field = 0; field < KLREPORT_DEVICE_FIELDS; ++field) {
    sink_put_char(f.sink, ',');
    put_key(f, kDeviceKeys[field]);
    put_device_text(f, f.json.summary, field);
  }
  sink_put_literal(f.sink, ",\"valid_bytes\":");
  if (f.json.summary.has_valid_bytes) {
    sink_put_unsigned(f.sink, f.json.summary.valid_bytes);
  } else {
    put_null(f);
  }
  sink_put_literal(f.sink, "}\n");
  for (std::size_t i = 0; i < f.json.held_count; ++i) put_bad_data_event(f, f.json.held[i]);
  f.json.held_count = 0;
}

// Every item but a device field ends the device part of the log.
void end_of_device_part(formats_state& f) {
  if (!f.json.device_written) write_device(f);
}

void begin_event(formats_state& f, const char* kind) {
  end_of_device_part(f);
  sink_put_literal(f.sink, "{\"type\":\"event\",\"kind\":\"");
  sink_put(f.sink, kind);
  sink_put_char(f.sink, '"');
}

void end_event(formats_state& f, const char* text) {
  sink_put_literal(f.sink, ",\"text\":\"");
  sink_put(f.sink, text);
  sink_put_literal(f.sink, "\"}\n");
}

void simple_event(formats_state& f, const char* kind, const char* text) {
  begin_event(f, kind);
  end_event(f, text);
}

void on_device(void* user, std::int32_t field, const char* text, std::size_t length) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_device(&f.json.summary, field, text, length);
  if (!f.json.device_written || field < 0 || field >= KLREPORT_DEVICE_FIELDS) return;
  begin_event(f, "device");
  sink_put_char(f.sink, ',');
  put_key(f, kDeviceKeys[field]);
  put_device_text(f, f.json.summary, field);
  sink_put_literal(f.sink, "}\n");
}

void on_valid_bytes(void* user, std::uint16_t count) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_valid_bytes(&f.json.summary, count);
  if (!f.json.device_written) return;
  begin_event(f, "device");
  sink_put_literal(f.sink, ",\"valid_bytes\":");
  sink_put_unsigned(f.sink, count);
  sink_put_literal(f.sink, "}\n");
}

void on_bad_data(void* user, std::int32_t kind, std::uint8_t value) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_bad_data(&f.json.summary, kind, value);
  if (!f.json.device_written && f.json.held_count == kHeldBadData) write_device(f);
  if (!f.json.device_written) {
    f.json.held[f.json.held_count++] = {kind, value};
    return;
  }
  put_bad_data_event(f, {kind, value});
}

// A row's line is built in place in the chunk: at most the keys, a time,
// three integers of 20 digits and three numbers.
constexpr std::size_t kRowCapacity = 128 + kUtcTextLength + 3 * 20 + 3 * kNumberCapacity;

template <std::size_t N>
char* put_literal(char* o, const char (&text)[N]) {
  std::memcpy(o, text, N - 1);
  return o + N - 1;
}

// The minutes and seconds of a row's time and the end of its text, after
// the kept text up to the minutes.
char* put_minutes_of(char* o, std::uint32_t second) {
  const std::uint32_t minutes = second / 60;
  put_pair(o + 15, minutes);
  o[17] = ':';
  put_pair(o + 18, second - minutes * 60);
  o[20] = 'Z';
  o[21] = '"';
  return o + 22;
}

// A row's time. Rows mostly follow each other within the hour: the text up
// to the minutes is then the last row's, copied at a fixed length, and only
// the minutes and seconds are made. A row in another hour of the same day
// keeps the date of the text and changes its hour: a log at long intervals
// begins a new hour every row or two.
char* put_row_time(formats_state& f, char* o, std::int64_t ts) {
  kept_hour_s& k = f.json.kept_hour;
  const std::uint64_t of_hour = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(k.start);
  if (k.start >= 0 && of_hour < 3600) {
    std::memcpy(o, k.text, sizeof k.text);
    return put_minutes_of(o, static_cast<std::uint32_t>(of_hour));
  }
  const std::int64_t day = k.start - k.start % 86400;
  const std::uint64_t of_day = static_cast<std::uint64_t>(ts) - static_cast<std::uint64_t>(day);
  if (k.start >= 0 && of_day < 86400) {
    const auto second = static_cast<std::uint32_t>(of_day);
    const std::uint32_t hour = second / 3600;
    put_pair(k.text + 12, hour);  // "\"2026-12-20T" stays
    k.start = day + hour * 3600;
    std::memcpy(o, k.text, sizeof k.text);
    return put_minutes_of(o, second - hour * 3600);
  }
  const std::size_t n = format_utc_iso(f.utc, o + 1, ts);
  if (n == 0) return put_literal(o, "null");
  o[0] = '"';
  o[n + 1] = '"';
  // A time that can be written is from 1970 on: its hours start at
  // multiples of 3600 seconds.
  k.start = ts - ts % 3600;
  std::memcpy(k.text, o, sizeof k.text);
  return o + n + 2;
}

// A whole number of pulses a minute, more of the line following: its
// digits, or the shortest text where that has an exponent, which takes five
// trailing zeros at least. Below 10^8 the digits are two words of four with
// leading zeros, the zeros shifted out: no branch on the digit count, which
// varies from row to row where the rates do.
char* put_whole_cpm(char* o, std::uint64_t cpm) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (cpm < 100000000 && (cpm < 100000 || cpm % 100000 != 0)) {
    const auto v = static_cast<std::uint32_t>(cpm);
    const std::uint32_t high = v / 10000;
    const std::uint64_t word = four_digits(high) | std::uint64_t{four_digits(v - high * 10000)} << 32;
    // The digit count from the bit length: t or t + 1, 1233 / 2^12 just
    // above log10(2); 0 has one digit.
    constexpr std::uint32_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    const auto t = static_cast<std::uint32_t>(((32 - __builtin_clz(v | 1)) * 1233) >> 12);
    const std::uint32_t zeros = 8 - t - static_cast<std::uint32_t>((v | 1) >= kPowers[t]);
    const std::uint64_t shown = word >> (8 * zeros);
    std::memcpy(o, &shown, 8);
    return o + 8 - zeros;
  }
#endif
  return cpm < 10000 ? put_decimal_before_more(o, cpm) : put_shortest_integer(o, cpm);
}

// The interval's part of a row's line, which the rows repeat while the
// interval stays: ",\"interval_s\":60,\"cpm\":", made once per change.
void keep_interval(kept_interval_s& k, std::uint32_t interval) {
  k.seconds = interval;
  // An interval that divides a minute, above all the minute itself, makes
  // every row's pulses a minute a multiple of its pulses: no division.
  k.per_minute = interval != 0 && 60 % interval == 0 ? 60 / interval : 0;
  char* o = put_literal(k.text, ",\"interval_s\":");
  o = put_decimal(o, interval);
  o = put_literal(o, ",\"cpm\":");
  k.length = static_cast<std::uint8_t>(o - k.text);
}

// Pulses a minute. Most intervals divide their pulses times 60, and the
// double is then an integer: its text needs no search for the shortest
// decimal. A count below 2^47 times 60 is exact in a double as in 64 bits.
// The pulses' digits are those from `pulses_text` to `pulses_end`, followed
// by more of the line.
char* put_cpm(json_state& j, char* o, std::uint64_t pulses, std::uint32_t interval, const char* pulses_text,
              const char* pulses_end) {
  if (interval == 0) return put_literal(o, "null");
  const std::uint32_t per_minute = j.kept_interval.per_minute;
  if (per_minute == 1 && pulses < 100000) {
    // A minute's interval: the pulses' own text, which has no exponent
    // below 100000; a fixed-length copy, the room is there.
    std::memcpy(o, pulses_text, 8);
    return o + (pulses_end - pulses_text);
  }
  if (per_minute != 0 && pulses < (std::uint64_t{1} << 47)) {
    const std::uint64_t cpm = pulses * per_minute;
    return put_whole_cpm(o, cpm);
  }
  if (pulses < (std::uint64_t{1} << 47)) {
    const std::uint64_t per_hour = pulses * 60;
    // 32 bits where they do: WebAssembly divides 64-bit numbers slowly.
    const std::uint64_t q = per_hour >> 32 == 0 ? static_cast<std::uint32_t>(per_hour) / interval : per_hour / interval;
    if (q * interval == per_hour) return put_whole_cpm(o, q);
  }
  const double cpm = static_cast<double>(pulses) * 60.0 / static_cast<double>(interval);
  return std::isfinite(cpm) ? put_shortest_cached(&j.shortest_cache, o, cpm) : put_literal(o, "null");
}

// A dose rate or its standard deviation that is not a positive number:
// null where there is none. A rate of no pulses is 0, one row in twenty of
// the maximal log; -0 keeps its sign.
char* put_other_float(char* o, bool has, float v) {
  if (!has || !std::isfinite(v)) return put_literal(o, "null");
  if (v == 0 && !std::signbit(v)) {
    *o = '0';
    return o + 1;
  }
  return put_shortest(o, v);
}

// A dose rate or its standard deviation: null where there is none.
__attribute__((always_inline)) inline char* put_row_float(json_state& j, char* o, bool has, float v) {
  if (has && v > 0 && v <= FLT_MAX) return put_shortest_cached(&j.shortest_cache, o, v);
  return put_other_float(o, has, v);
}

void on_row(void* user, const klreport_row* row) {
  formats_state& f = *static_cast<formats_state*>(user);
  end_of_device_part(f);
  summary_add_row(f.json.summary, *row);
  const bool has_rate = row->has_rate != 0;
  char* o = sink_reserve(f.sink, kRowCapacity);
  o = put_literal(o, "{\"type\":\"row\",\"time\":");
  o = put_row_time(f, o, row->time);
  o = put_literal(o, ",\"pulses\":");
  const char* const pulses = o;
  o = put_decimal_before_more(o, row->pulses);  // more follows
  const char* const pulses_end = o;
  kept_interval_s& k = f.json.kept_interval;
  if (row->interval != k.seconds || k.length == 0) keep_interval(k, row->interval);
  std::memcpy(o, k.text, sizeof k.text);
  o += k.length;
  o = put_cpm(f.json, o, row->pulses, row->interval, pulses, pulses_end);
  o = put_literal(o, ",\"usv_h\":");
  o = put_row_float(f.json, o, has_rate, row->usv_h);
  o = put_literal(o, ",\"usv_h_sigma\":");
  o = put_row_float(f.json, o, has_rate && row->usv_h_sigma >= 0, row->usv_h_sigma);
  o = put_literal(o, ",\"calibration_set\":");
  if (row->cds < 10) {  // the first or the second set
    *o++ = static_cast<char>('0' + row->cds);
  } else {
    o = put_decimal(o, row->cds);
  }
  o = put_literal(o, "}\n");
  sink_commit(f.sink, o);
}

void on_interval_changed(void* user, std::uint32_t seconds) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_interval_changed(&f.json.summary, seconds);
  begin_event(f, "interval");
  sink_put_literal(f.sink, ",\"interval_s\":");
  sink_put_unsigned(f.sink, seconds);
  if (seconds == 0) {
    end_event(f, "Protocol has been stopped");
    return;
  }
  sink_put_literal(f.sink, ",\"text\":\"Protocol interval now ");
  sink_put_unsigned(f.sink, seconds);
  sink_put_literal(f.sink, " sec\"}\n");
}

void on_new_timestamp(void* user, std::int64_t time) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_new_timestamp(&f.json.summary, time);
  begin_event(f, "new_timestamp");
  sink_put_literal(f.sink, ",\"time\":");
  put_time(f, time);
  end_event(f, "New timestamp");
}

void on_oob_interval(void* user, std::int64_t time, std::uint32_t seconds) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_oob_interval(&f.json.summary, time, seconds);
  begin_event(f, "oob_interval");
  sink_put_literal(f.sink, ",\"time\":");
  put_time(f, time + seconds);  // as the reports: when the interval ends
  sink_put_literal(f.sink, ",\"interval_s\":");
  sink_put_unsigned(f.sink, seconds);
  sink_put_literal(f.sink, ",\"text\":\"OOB protocol interval of ");
  sink_put_unsigned(f.sink, seconds);
  sink_put_literal(f.sink, " sec\"}\n");
}

void on_dose_rate_overflow(void* user) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_dose_rate_overflow(&f.json.summary);
  simple_event(f, "dose_rate_overflow", "dH/dt overflowed");
}

void on_dose_alarm(void* user) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_dose_alarm(&f.json.summary);
  simple_event(f, "dose_alarm", "H alarm fired");
}

void on_dose_rate_alarm(void* user) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_dose_rate_alarm(&f.json.summary);
  simple_event(f, "dose_rate_alarm", "dH/dt alarm fired");
}

void on_cds_changed(void* user, std::uint8_t cds) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_cds_changed(&f.json.summary, cds);
  begin_event(f, "calibration_set");
  sink_put_literal(f.sink, ",\"calibration_set\":");
  sink_put_unsigned(f.sink, cds);
  sink_put_literal(f.sink, ",\"text\":\"CDS changed: ");
  sink_put_unsigned(f.sink, cds);
  sink_put_literal(f.sink, "\"}\n");
}

void on_anomaly(void* user, const klreport_anomaly* anomaly) {
  formats_state& f = *static_cast<formats_state*>(user);
  summary_on_anomaly(&f.json.summary, anomaly);
}

void put_count(formats_state& f, const char* key, std::uint64_t n) {
  sink_put_char(f.sink, ',');
  put_key(f, key);
  sink_put_unsigned(f.sink, n);
}

void put_summary(formats_state& f, const summary_s& s) {
  sink_put_literal(f.sink, "{\"firmware\":");
  put_device_text(f, s, KLREPORT_FIRMWARE);
  sink_put_literal(f.sink, ",\"device_type\":");
  put_device_text(f, s, KLREPORT_DEVICE_TYPE);
  sink_put_literal(f.sink, ",\"serial\":");
  put_device_text(f, s, KLREPORT_SERIAL);
  const bool rows = s.rows > 0;
  const bool rates = s.rows_with_rate > 0;
  std::int64_t span = 0;
  double mean = 0;
  double dose = 0;
  sink_put_literal(f.sink, ",\"first_time\":");
  rows ? put_time(f, s.first_start) : put_null(f);
  sink_put_literal(f.sink, ",\"last_time\":");
  rows ? put_time(f, s.last_end) : put_null(f);
  sink_put_literal(f.sink, ",\"span_s\":");
  summary_span(s, &span) ? sink_put_signed(f.sink, span) : put_null(f);
  put_count(f, "rows", s.rows);
  put_count(f, "rows_with_rate", s.rows_with_rate);
  put_count(f, "pulses", s.pulses);
  sink_put_literal(f.sink, ",\"min_usv_h\":");
  rates ? put_float(f, s.min_usv_h) : put_null(f);
  sink_put_literal(f.sink, ",\"mean_usv_h\":");
  summary_mean_usv_h(s, &mean) ? put_double(f, mean) : put_null(f);
  sink_put_literal(f.sink, ",\"max_usv_h\":");
  rates ? put_float(f, s.max_usv_h) : put_null(f);
  sink_put_literal(f.sink, ",\"max_time\":");
  rates ? put_time(f, s.max_time) : put_null(f);
  sink_put_literal(f.sink, ",\"dose_usv\":");
  summary_dose_usv(s, &dose) ? put_double(f, dose) : put_null(f);
  put_count(f, "dose_alarms", s.dose_alarms);
  put_count(f, "dose_rate_alarms", s.dose_rate_alarms);
  put_count(f, "overflows", s.overflows);
  put_count(f, "new_timestamps", s.new_timestamps);
  put_count(f, "stops", s.stops);
  put_count(f, "gaps", s.gaps);
  sink_put_char(f.sink, '}');
}

// {"kind":...,"row":N,"time":...,"seconds":N or null,"count":N}: the first
// row of the kind, and how many rows there are of it.
void put_warning(formats_state& f, const char* kind, const clock_anomalies_s& a, bool has_seconds) {
  sink_put_literal(f.sink, "{\"kind\":\"");
  sink_put(f.sink, kind);
  sink_put_literal(f.sink, "\",\"row\":");
  sink_put_signed(f.sink, a.first.row);
  sink_put_literal(f.sink, ",\"time\":");
  put_time(f, a.first.time);
  sink_put_literal(f.sink, ",\"seconds\":");
  has_seconds ? sink_put_signed(f.sink, a.first.seconds) : put_null(f);
  sink_put_literal(f.sink, ",\"count\":");
  sink_put_unsigned(f.sink, a.count);
  sink_put_char(f.sink, '}');
}

void put_warnings(formats_state& f, const summary_s& s) {
  sink_put_char(f.sink, '[');
  if (s.clock_backwards.count > 0) put_warning(f, "clock_backwards", s.clock_backwards, true);
  if (s.clock_unset.count > 0) {
    if (s.clock_backwards.count > 0) sink_put_char(f.sink, ',');
    put_warning(f, "clock_unset", s.clock_unset, false);
  }
  sink_put_char(f.sink, ']');
}

// The tube-health check: its windows, the combined index of dispersion and
// the per-window level (null without a window), the windows flagged.
void put_counting(formats_state& f, const dispersion_result_s& c) {
  sink_put_literal(f.sink, "{\"windows\":");
  sink_put_unsigned(f.sink, c.windows);
  sink_put_literal(f.sink, ",\"rows\":");
  sink_put_unsigned(f.sink, c.rows);
  sink_put_literal(f.sink, ",\"min_rows\":");
  c.windows > 0 ? sink_put_unsigned(f.sink, c.min_rows) : put_null(f);
  sink_put_literal(f.sink, ",\"max_rows\":");
  c.windows > 0 ? sink_put_unsigned(f.sink, c.max_rows) : put_null(f);
  sink_put_literal(f.sink, ",\"empty\":");
  sink_put_unsigned(f.sink, c.empty);
  sink_put_literal(f.sink, ",\"dispersion\":");
  c.windows > 0 ? put_double(f, c.dispersion) : put_null(f);
  sink_put_literal(f.sink, ",\"level\":");
  c.windows > 0 ? put_double(f, c.level) : put_null(f);
  sink_put_literal(f.sink, ",\"band\":");
  if (c.windows > 0) {
    sink_put_char(f.sink, '[');
    put_double(f, c.band_low);
    sink_put_char(f.sink, ',');
    put_double(f, c.band_high);
    sink_put_char(f.sink, ']');
  } else {
    put_null(f);
  }
  sink_put_literal(f.sink, ",\"over\":");
  sink_put_unsigned(f.sink, c.over);
  sink_put_literal(f.sink, ",\"under\":");
  sink_put_unsigned(f.sink, c.under);
  sink_put_char(f.sink, '}');
}

}  // namespace

void json_put_string(formats_state& f, const char* text, std::size_t length) {
  sink_put_char(f.sink, '"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t plain = 0;  // start of the bytes not yet written
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char b = bytes[i];
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') continue;
    sink_put(f.sink, text + plain, i - plain);
    put_escaped(f, b);
    plain = i + 1;
  }
  sink_put(f.sink, text + plain, length - plain);
  sink_put_char(f.sink, '"');
}

void json_begin(formats_state& f) {
  summary_reset(&f.json.summary);
  shortest_cache_reset(&f.json.shortest_cache);
  f.json.kept_interval = {};
  f.json.kept_hour.start = -1;
  f.json.device_written = false;
  f.json.held_count = 0;
}

klreport_records json_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.device = on_device;
  r.bad_data = on_bad_data;
  r.valid_bytes = on_valid_bytes;
  r.row = on_row;
  r.interval_changed = on_interval_changed;
  r.new_timestamp = on_new_timestamp;
  r.oob_interval = on_oob_interval;
  r.dose_rate_overflow = on_dose_rate_overflow;
  r.dose_alarm = on_dose_alarm;
  r.dose_rate_alarm = on_dose_rate_alarm;
  r.cds_changed = on_cds_changed;
  r.anomaly = on_anomaly;
  return r;
}

void json_end(formats_state& f, const run_end_s& end) {
  end_of_device_part(f);
  summary_finish(&f.json.summary, end.code, end.line, end.message, end.length);
  sink_put_literal(f.sink, "{\"type\":\"end\",\"code\":");
  sink_put_signed(f.sink, end.code);
  sink_put_literal(f.sink, ",\"result\":");
  put_name(f, kCodeNames, end.code);
  sink_put_literal(f.sink, ",\"message\":");
  end.length == 0 ? put_null(f) : json_put_string(f, end.message, end.length);
  sink_put_literal(f.sink, ",\"line\":");
  end.line == 0 ? put_null(f) : sink_put_unsigned(f.sink, end.line);
  sink_put_literal(f.sink, ",\"summary\":");
  put_summary(f, f.json.summary);
  // After the summary, so that the keys before it keep their places for
  // readers from before salvaging.
  if (end.salvaged) {
    sink_put_literal(f.sink, ",\"salvaged\":true,\"salvaged_rows\":");
    sink_put_signed(f.sink, end.salvaged_rows);
  } else {
    sink_put_literal(f.sink, ",\"salvaged\":false,\"salvaged_rows\":null");
  }
  sink_put_literal(f.sink, ",\"stop\":");
  put_name(f, kStopNames, end.stop);
  sink_put_literal(f.sink, ",\"warnings\":");
  put_warnings(f, f.json.summary);
  sink_put_literal(f.sink, ",\"counting\":");
  put_counting(f, f.json.summary.counting);
  sink_put_literal(f.sink, "}\n");
}

}  // namespace klreport
