// A log as a list of record items (c_runs.h), replayed into any
// klreport_records as often as a format runs over it: the formats that take
// several runs are tested on exactly the items they are to see.
#pragma once

#include <klreport/klreport_c.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "formats/sink_writer.h"
#include "pictures/picture_state.h"
#include "pictures/record_run.h"
#include "support/c_runs.h"
#include "support/test_state.h"

namespace klreport_test {

struct replay_s {
  std::vector<item_s> items;
  std::int32_t code = KLREPORT_OK;
  std::uint32_t line = 0;
  std::string message;
  std::int32_t salvaged = 0;
  std::int32_t salvaged_rows = 0;

  replay_s& device(std::int32_t field, const std::string& text) {
    item_s i(item_E::device);
    i.field = field;
    i.text = text;
    items.push_back(i);
    return *this;
  }
  // A row of `interval` seconds ending at `time`; a rate below 0 is none.
  replay_s& row(std::int64_t time, std::uint32_t interval, float usv_h, std::uint64_t pulses = 100) {
    item_s i(item_E::row);
    i.row.time = time;
    i.row.pulses = pulses;
    i.row.interval = interval;
    i.row.has_rate = usv_h < 0 ? 0 : 1;
    i.row.usv_h = usv_h < 0 ? -1.0F : usv_h;
    items.push_back(i);
    return *this;
  }
  // `n` rows of `interval` seconds after `end`, all at `usv_h`; returns the
  // end of the last.
  std::int64_t rows(std::int64_t end, int n, std::uint32_t interval, float usv_h) {
    for (int k = 0; k < n; ++k) row(end += interval, interval, usv_h);
    return end;
  }
  replay_s& timestamp(std::int64_t time) {
    item_s i(item_E::timestamp);
    i.time = time;
    items.push_back(i);
    return *this;
  }
  replay_s& interval(std::uint32_t seconds) {
    item_s i(item_E::interval);
    i.value = seconds;
    items.push_back(i);
    return *this;
  }
  replay_s& event(item_E kind, std::uint32_t value = 0) {
    item_s i(kind);
    i.value = value;
    items.push_back(i);
    return *this;
  }
  // A clock anomaly at row `row` (0-based) that ends at `time`.
  replay_s& anomaly(std::int32_t kind, std::int32_t row, std::int64_t time, std::int64_t seconds = 0) {
    item_s i(item_E::anomaly);
    i.field = kind;
    i.value = static_cast<std::uint32_t>(row);
    i.time = time;
    i.seconds = seconds;
    items.push_back(i);
    return *this;
  }
  replay_s& stopped(std::uint32_t at_line, const std::string& why) {
    code = KLREPORT_ANALYSIS_ERROR;
    line = at_line;
    message = why;
    return *this;
  }
  // Stopped at a dump line that failed, the log salvaged from the lines
  // before it.
  replay_s& salvaged_before(std::uint32_t at_line, const std::string& why, std::int32_t rows) {
    stopped(at_line, why);
    salvaged = 1;
    salvaged_rows = rows;
    return *this;
  }
};

inline void replay_item(const item_s& i, const klreport_records& r, void* u) {
  switch (i.kind) {
    case item_E::device:
      if (r.device) r.device(u, i.field, i.text.c_str(), i.text.size());
      break;
    case item_E::bad_data:
      if (r.bad_data) r.bad_data(u, i.field, static_cast<std::uint8_t>(i.value));
      break;
    case item_E::valid_bytes:
      if (r.valid_bytes) r.valid_bytes(u, static_cast<std::uint16_t>(i.value));
      break;
    case item_E::row:
      if (r.row) r.row(u, &i.row);
      break;
    case item_E::interval:
      if (r.interval_changed) r.interval_changed(u, i.value);
      break;
    case item_E::timestamp:
      if (r.new_timestamp) r.new_timestamp(u, i.time);
      break;
    case item_E::oob:
      if (r.oob_interval) r.oob_interval(u, i.time, i.value);
      break;
    case item_E::overflow:
      if (r.dose_rate_overflow) r.dose_rate_overflow(u);
      break;
    case item_E::dose_alarm:
      if (r.dose_alarm) r.dose_alarm(u);
      break;
    case item_E::rate_alarm:
      if (r.dose_rate_alarm) r.dose_rate_alarm(u);
      break;
    case item_E::cds:
      if (r.cds_changed) r.cds_changed(u, static_cast<std::uint8_t>(i.value));
      break;
    case item_E::anomaly: {
      const klreport_anomaly a{i.field, static_cast<std::int32_t>(i.value), i.time, i.seconds};
      if (r.anomaly) r.anomaly(u, &a);
      break;
    }
  }
}

// The pictures' state of the tests of the pictures, writing through the
// tests' formats state: the user of the replayed records.
inline klreport::pictures_state& test_pictures() {
  static klreport::pictures_state* const state = [] {
    auto* p = new klreport::pictures_state();
    p->text = &test_formats();
    return p;
  }();
  return *state;
}

// A klreport::record_run_fn over a replay_s, for a picture drawn in
// test_pictures().
inline void replay_run(void* context, const klreport_records* records, klreport_result* result) {
  const replay_s& log = *static_cast<const replay_s*>(context);
  for (const item_s& i : log.items) replay_item(i, *records, &test_pictures());
  if (result == nullptr) return;
  result->code = log.code;
  result->line = log.line;
  std::strncpy(result->message, log.message.c_str(), sizeof result->message - 1);
  result->salvaged = log.salvaged;
  result->salvaged_rows = log.salvaged_rows;
}

inline void append_to_string(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

// What `write` sends to the sink output, as one text.
template <typename F>
std::string sink_text(F write) {
  std::string out;
  klreport::sink_open(klreport_test::test_formats().sink, append_to_string, &out);
  write();
  klreport::sink_close(klreport_test::test_formats().sink);
  return out;
}

}  // namespace klreport_test
