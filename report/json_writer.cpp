/*
 * Turns the record callbacks of one run into JSON lines: a device object first, then rows and
 * events as they arrive, and last an end object with the result and summary. Device fields gather
 * in the shared summary until another item, or the end, forces the device object out; bad data met
 * before that is held and follows it. The state is file-wide, so runs cannot overlap. Call
 * json_begin before a run, feed the callbacks from json_records, then call json_end.
 */
#include "report/json_writer.h"

#include <cstdint>

#include "report/sink_writer.h"
#include "report/utc_text.h"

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

// Indexed by the end code in json_end; the order is part of the output's meaning.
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
// Catches a missing or surplus name, but not two names in the wrong order.
static_assert(sizeof kStopNames / sizeof kStopNames[0] == KLREPORT_STOP_LOG_RECORD + 1, "a name for every kind");

// Bad data met while the device fields come in is written after the device
// object, in order. The version line and the dump raise at most seven; a
// run that raises more has its device object written early, and the device
// fields that follow come as events.
constexpr std::size_t kHeldBadData = 16;
// Kept as raw numbers; the JSON text is made when the item is written.
struct bad_data_s {
  std::int32_t kind;
  std::uint8_t value;
};

// The callbacks below update it before they write their line, and the device object and the end
// object are read from it.
summary_s summary;
// While false, device fields are just stored and bad data is held. Once true, both go out as
// events of their own.
bool device_written = false;
bad_data_s held[kHeldBadData];
// Entries of held in use; on_bad_data empties a full array before adding, so it stays within
// kHeldBadData.
std::size_t held_count = 0;

constexpr char kHex[] = "0123456789ABCDEF";

// Takes just the bytes json_put_string stops at: quote, backslash, controls and 0x80 up. A plain
// letter passed here would fall into the last branch and come out as a broken two-byte sequence.
void put_escaped(unsigned char b) {
  if (b == '"' || b == '\\') {
    const char pair[2] = {'\\', static_cast<char>(b)};
    sink_put(pair, 2);
  } else if (b < 0x20) {
    const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
    sink_put(escape, 6);
  } else {  // Latin-1 above 0x7F: two bytes of UTF-8
    // For 0xE9 the top two bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
    const char utf8[2] = {static_cast<char>(0xC0 | b >> 6), static_cast<char>(0x80 | (b & 0x3F))};
    sink_put(utf8, 2);
  }
}

void put_null() { sink_put_literal("null"); }

// names[value] as a JSON string; null for a value the table has no name for.
template <std::size_t N>
void put_name(const char* const (&names)[N], std::int32_t value) {
  // The names go out unescaped, so a table passed here must hold no quotes, backslashes or control
  // characters.
  if (value < 0 || static_cast<std::size_t>(value) >= N) return put_null();
  sink_put_char('"');
  sink_put(names[value]);
  sink_put_char('"');
}

// Room for two quotes is reserved with the text, which is formatted one byte in. A length of 0
// means there is no text: nothing is committed and null is written instead.
void put_time(std::int64_t ts) {
  char* o = sink_reserve(kUtcTextLength + 2);
  const std::size_t n = format_utc_iso(o + 1, ts);
  if (n == 0) {
    put_null();
    return;
  }
  o[0] = '"';
  o[n + 1] = '"';
  sink_commit(o + n + 2);
}

// JSON has no literal for NaN or infinity; null stands in whenever sink_put_shortest returns
// false.
void put_float(float v) {
  if (!sink_put_shortest(v)) put_null();
}

void put_double(double v) {
  if (!sink_put_shortest(v)) put_null();
}

// A null pointer from the summary gives null, while a stored text of length 0 gives an empty
// string, so readers can tell them apart.
void put_device_text(const summary_s& s, std::int32_t field) {
  const device_text_s* d = summary_device_text(s, field);
  if (d == nullptr) {
    put_null();
  } else {
    json_put_string(d->text, d->length);
  }
}

void put_key(const char* key) {
  sink_put_char('"');
  sink_put(key);
  sink_put_literal("\":");
}

// Does not check for the device object itself: write_device has just written it, and on_bad_data
// tests the flag first. Kind 4 is written as "tube", but kind 9, which has no name, as the number
// 9.
void put_bad_data_event(const bad_data_s& b) {
  sink_put_literal("{\"type\":\"event\",\"kind\":\"bad_data\",\"data\":");
  // Index 0 of the table is a null pointer, so the test starts above 0.
  const bool named = b.kind > 0 && static_cast<std::size_t>(b.kind) < sizeof kBadDataNames / sizeof kBadDataNames[0];
  if (named) {
    sink_put_char('"');
    sink_put(kBadDataNames[b.kind]);
    sink_put_char('"');
  } else {
    sink_put_signed(b.kind);
  }
  sink_put_literal(",\"value\":");
  sink_put_unsigned(b.value);
  sink_put_literal(",\"text\":\"Bad data\"}\n");
}

// Runs once per run, guarded by device_written. The held events follow in order of arrival, and
// the count is cleared so that they are not written again.
void write_device() {
  device_written = true;
  sink_put_literal("{\"type\":\"device\"");
  for (std::int32_t field = 0; field < KLREPORT_DEVICE_FIELDS; ++field) {
    sink_put_char(',');
    put_key(kDeviceKeys[field]);
    put_device_text(summary, field);
  }
  sink_put_literal(",\"valid_bytes\":");
  // The flag separates a received count of 0 from no count at all.
  if (summary.has_valid_bytes) {
    sink_put_unsigned(summary.valid_bytes);
  } else {
    put_null();
  }
  sink_put_literal("}\n");
  for (std::size_t i = 0; i < held_count; ++i) put_bad_data_event(held[i]);
  held_count = 0;
}

// Every item but a device field ends the device part of the log.
void end_of_device_part() {
  if (!device_written) write_device();
}

// Leaves the object open after the kind. The caller adds members that start with a comma, then
// closes it with end_event or its own brace and newline.
void begin_event(const char* kind) {
  end_of_device_part();
  sink_put_literal("{\"type\":\"event\",\"kind\":\"");
  sink_put(kind);
  sink_put_char('"');
}

// The text is not escaped, so pass fixed strings that need no escaping.
void end_event(const char* text) {
  sink_put_literal(",\"text\":\"");
  sink_put(text);
  sink_put_literal("\"}\n");
}

void simple_event(const char* kind, const char* text) {
  begin_event(kind);
  end_event(text);
}

// The summary is updated first because the event reads the text back from it. The range test must
// stay ahead of kDeviceKeys[field], which an unknown field would overrun.
void on_device(void* /*user*/, std::int32_t field, const char* text, std::size_t length) {
  summary_on_device(&summary, field, text, length);
  if (!device_written || field < 0 || field >= KLREPORT_DEVICE_FIELDS) return;
  begin_event("device");
  sink_put_char(',');
  put_key(kDeviceKeys[field]);
  put_device_text(summary, field);
  sink_put_literal("}\n");
}

// Works like on_device: before the device object the count is just stored, afterwards it is also
// sent as an event.
void on_valid_bytes(void* /*user*/, std::uint16_t count) {
  summary_on_valid_bytes(&summary, count);
  if (!device_written) return;
  begin_event("device");
  sink_put_literal(",\"valid_bytes\":");
  sink_put_unsigned(count);
  sink_put_literal("}\n");
}

void on_bad_data(void* /*user*/, std::int32_t kind, std::uint8_t value) {
  summary_on_bad_data(&summary, kind, value);
  // The seventeenth item finds the array full: the device object and the sixteen held events go
  // out, the flag turns true, and this item is then written directly after them.
  if (!device_written && held_count == kHeldBadData) write_device();
  if (!device_written) {
    held[held_count++] = {kind, value};
    return;
  }
  put_bad_data_event({kind, value});
}

void on_row(void* /*user*/, const klreport_row* row) {
  end_of_device_part();
  summary_on_row(&summary, row);
  sink_put_literal("{\"type\":\"row\",\"time\":");
  put_time(row->time);
  sink_put_literal(",\"pulses\":");
  sink_put_unsigned(row->pulses);
  sink_put_literal(",\"interval_s\":");
  sink_put_unsigned(row->interval);
  sink_put_literal(",\"cpm\":");
  // The rate per minute divides by the interval, so 0 has to give null. 15 pulses in 30 seconds
  // give 15 * 60 / 30 = 30.
  if (row->interval == 0) {
    put_null();
  } else {
    put_double(static_cast<double>(row->pulses) * 60.0 / static_cast<double>(row->interval));
  }
  sink_put_literal(",\"usv_h\":");
  if (row->has_rate != 0) {
    put_float(row->usv_h);
  } else {
    put_null();
  }
  sink_put_literal(",\"usv_h_sigma\":");
  // A negative sigma gives null, and so does NaN, which fails the comparison too.
  if (row->has_rate != 0 && row->usv_h_sigma >= 0) {
    put_float(row->usv_h_sigma);
  } else {
    put_null();
  }
  sink_put_literal(",\"calibration_set\":");
  sink_put_unsigned(row->cds);
  sink_put_literal("}\n");
}

void on_interval_changed(void* /*user*/, std::uint32_t seconds) {
  summary_on_interval_changed(&summary, seconds);
  begin_event("interval");
  sink_put_literal(",\"interval_s\":");
  sink_put_unsigned(seconds);
  // Zero seconds means the protocol stopped: interval_s is still written, as 0, and just the text
  // differs.
  if (seconds == 0) {
    end_event("Protocol has been stopped");
    return;
  }
  sink_put_literal(",\"text\":\"Protocol interval now ");
  sink_put_unsigned(seconds);
  sink_put_literal(" sec\"}\n");
}

void on_new_timestamp(void* /*user*/, std::int64_t time) {
  summary_on_new_timestamp(&summary, time);
  begin_event("new_timestamp");
  sink_put_literal(",\"time\":");
  put_time(time);
  end_event("New timestamp");
}

// The summary receives the start time, the line shows the end: time 1000 with 600 seconds is
// written as 1600.
void on_oob_interval(void* /*user*/, std::int64_t time, std::uint32_t seconds) {
  summary_on_oob_interval(&summary, time, seconds);
  begin_event("oob_interval");
  sink_put_literal(",\"time\":");
  put_time(time + seconds);  // as the reports: when the interval ends
  sink_put_literal(",\"interval_s\":");
  sink_put_unsigned(seconds);
  sink_put_literal(",\"text\":\"OOB protocol interval of ");
  sink_put_unsigned(seconds);
  sink_put_literal(" sec\"}\n");
}

void on_dose_rate_overflow(void* /*user*/) {
  summary_on_dose_rate_overflow(&summary);
  simple_event("dose_rate_overflow", "dH/dt overflowed");
}

void on_dose_alarm(void* /*user*/) {
  summary_on_dose_alarm(&summary);
  simple_event("dose_alarm", "H alarm fired");
}

void on_dose_rate_alarm(void* /*user*/) {
  summary_on_dose_rate_alarm(&summary);
  simple_event("dose_rate_alarm", "dH/dt alarm fired");
}

void on_cds_changed(void* /*user*/, std::uint8_t cds) {
  summary_on_cds_changed(&summary, cds);
  begin_event("calibration_set");
  sink_put_literal(",\"calibration_set\":");
  sink_put_unsigned(cds);
  sink_put_literal(",\"text\":\"CDS changed: ");
  sink_put_unsigned(cds);
  sink_put_literal("\"}\n");
}

// Writes no line and leaves the device part open, unlike the log items above.
void on_anomaly(void* /*user*/, const klreport_anomaly* anomaly) { summary_on_anomaly(&summary, anomaly); }

// Begins with a comma, so it cannot write the first member of an object.
void put_count(const char* key, std::uint64_t n) {
  sink_put_char(',');
  put_key(key);
  sink_put_unsigned(n);
}

void put_summary(const summary_s& s) {
  sink_put_literal("{\"firmware\":");
  put_device_text(s, KLREPORT_FIRMWARE);
  sink_put_literal(",\"device_type\":");
  put_device_text(s, KLREPORT_DEVICE_TYPE);
  sink_put_literal(",\"serial\":");
  put_device_text(s, KLREPORT_SERIAL);
  // Without rows, or without rows that carry a rate, the times and extremes would be mere initial
  // values; null keeps them from passing as measurements.
  const bool rows = s.rows > 0;
  const bool rates = s.rows_with_rate > 0;
  std::int64_t span = 0;
  double mean = 0;
  double dose = 0;
  sink_put_literal(",\"first_time\":");
  rows ? put_time(s.first_start) : put_null();
  sink_put_literal(",\"last_time\":");
  rows ? put_time(s.last_end) : put_null();
  sink_put_literal(",\"span_s\":");
  // The condition is evaluated before the chosen branch, so span is filled by the time it is
  // written; mean and dose below rely on the same order.
  summary_span(s, &span) ? sink_put_signed(span) : put_null();
  put_count("rows", s.rows);
  put_count("rows_with_rate", s.rows_with_rate);
  put_count("pulses", s.pulses);
  sink_put_literal(",\"min_usv_h\":");
  rates ? put_float(s.min_usv_h) : put_null();
  sink_put_literal(",\"mean_usv_h\":");
  summary_mean_usv_h(s, &mean) ? put_double(mean) : put_null();
  sink_put_literal(",\"max_usv_h\":");
  rates ? put_float(s.max_usv_h) : put_null();
  sink_put_literal(",\"max_time\":");
  rates ? put_time(s.max_time) : put_null();
  sink_put_literal(",\"dose_usv\":");
  summary_dose_usv(s, &dose) ? put_double(dose) : put_null();
  put_count("dose_alarms", s.dose_alarms);
  put_count("dose_rate_alarms", s.dose_rate_alarms);
  put_count("overflows", s.overflows);
  put_count("new_timestamps", s.new_timestamps);
  put_count("stops", s.stops);
  put_count("gaps", s.gaps);
  sink_put_char('}');
}

// {"kind":...,"row":N,"time":...,"seconds":N or null,"count":N}: the first
// row of the kind, and how many rows there are of it.
void put_warning(const char* kind, const clock_anomalies_s& a, bool has_seconds) {
  sink_put_literal("{\"kind\":\"");
  sink_put(kind);
  sink_put_literal("\",\"row\":");
  sink_put_signed(a.first.row);
  sink_put_literal(",\"time\":");
  put_time(a.first.time);
  sink_put_literal(",\"seconds\":");
  // clock_unset passes false here, so its seconds are null whatever the record holds.
  has_seconds ? sink_put_signed(a.first.seconds) : put_null();
  sink_put_literal(",\"count\":");
  sink_put_unsigned(a.count);
  sink_put_char('}');
}

// The order is fixed, clock_backwards before clock_unset, and the array is empty when neither
// occurred.
void put_warnings(const summary_s& s) {
  sink_put_char('[');
  if (s.clock_backwards.count > 0) put_warning("clock_backwards", s.clock_backwards, true);
  if (s.clock_unset.count > 0) {
    // A separator is needed just when the first warning was written.
    if (s.clock_backwards.count > 0) sink_put_char(',');
    put_warning("clock_unset", s.clock_unset, false);
  }
  sink_put_char(']');
}

// The tube-health check: its windows, the combined index of dispersion and
// the per-window level (null without a window), the windows flagged.
void put_counting(const dispersion_result_s& c) {
  sink_put_literal("{\"windows\":");
  sink_put_unsigned(c.windows);
  sink_put_literal(",\"rows\":");
  sink_put_unsigned(c.rows);
  sink_put_literal(",\"min_rows\":");
  // Without a window there is no smallest or largest, while the plain counts stay numbers, 0
  // included.
  c.windows > 0 ? sink_put_unsigned(c.min_rows) : put_null();
  sink_put_literal(",\"max_rows\":");
  c.windows > 0 ? sink_put_unsigned(c.max_rows) : put_null();
  sink_put_literal(",\"empty\":");
  sink_put_unsigned(c.empty);
  sink_put_literal(",\"dispersion\":");
  c.windows > 0 ? put_double(c.dispersion) : put_null();
  sink_put_literal(",\"level\":");
  c.windows > 0 ? put_double(c.level) : put_null();
  sink_put_literal(",\"band\":");
  // The band is a pair or null, never half filled.
  if (c.windows > 0) {
    sink_put_char('[');
    put_double(c.band_low);
    sink_put_char(',');
    put_double(c.band_high);
    sink_put_char(']');
  } else {
    put_null();
  }
  sink_put_literal(",\"over\":");
  sink_put_unsigned(c.over);
  sink_put_literal(",\"under\":");
  sink_put_unsigned(c.under);
  sink_put_char('}');
}

}  // namespace

void json_put_string(const char* text, std::size_t length) {
  sink_put_char('"');
  // Where char is signed, bytes from 0x80 up would be negative and fail the range tests below.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  std::size_t plain = 0;  // start of the bytes not yet written
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char b = bytes[i];
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') continue;
    sink_put(text + plain, i - plain);
    put_escaped(b);
    plain = i + 1;
  }
  // Writes what follows the last escaped byte, or the whole text if none was escaped.
  sink_put(text + plain, length - plain);
  sink_put_char('"');
}

// Must run before the first callback of a run: a device_written left true by an earlier run would
// suppress the device object.
void json_begin() {
  summary_reset(&summary);
  device_written = false;
  held_count = 0;
}

// Value initialisation leaves any callback not assigned here null. The callbacks ignore their user
// pointer, since their state is file-wide.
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

// A run without rows or events still gets its device object here. summary_finish comes before
// put_summary, put_warnings and put_counting read the summary.
void json_end(const run_end_s& end) {
  end_of_device_part();
  summary_finish(&summary, end.code, end.line, end.message, end.length);
  sink_put_literal("{\"type\":\"end\",\"code\":");
  sink_put_signed(end.code);
  sink_put_literal(",\"result\":");
  put_name(kCodeNames, end.code);
  sink_put_literal(",\"message\":");
  end.length == 0 ? put_null() : json_put_string(end.message, end.length);
  sink_put_literal(",\"line\":");
  end.line == 0 ? put_null() : sink_put_unsigned(end.line);
  sink_put_literal(",\"summary\":");
  put_summary(summary);
  // After the summary, so that the keys before it keep their places for
  // readers from before salvaging.
  if (end.salvaged) {
    sink_put_literal(",\"salvaged\":true,\"salvaged_rows\":");
    sink_put_signed(end.salvaged_rows);
  } else {
    sink_put_literal(",\"salvaged\":false,\"salvaged_rows\":null");
  }
  sink_put_literal(",\"stop\":");
  // A kind of 0 reads "none"; one beyond the table becomes null.
  put_name(kStopNames, end.stop);
  sink_put_literal(",\"warnings\":");
  put_warnings(summary);
  sink_put_literal(",\"counting\":");
  put_counting(summary.counting);
  sink_put_literal("}\n");
}

}  // namespace klreport
