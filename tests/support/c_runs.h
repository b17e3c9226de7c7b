// Runs of the C interface for tests: every item of klreport_read collected
// as a value, every delivery of klreport_report collected as a text.
#pragma once

#include <klreport/klreport_c.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace klreport_test {

// Turns the callback-driven C interface into plain values that tests can compare. For a read, the
// callbacks from collecting_records append one item_s per call to the vector passed as user, so
// arrival order is kept. For a report, collect_delivery receives the whole report_run_s as user,
// because it records both the texts and a length check. The two user pointers have different types
// and are cast back unchecked, so a callback set must go with its own kind of pointer. Each run
// starts with an empty collection, also when several runs share one klreport_state.
enum class item_E {
  device,
  bad_data,
  valid_bytes,
  row,
  interval,
  timestamp,
  oob,
  overflow,
  dose_alarm,
  rate_alarm,
  cds,
  anomaly
};

// One item of the record interface. Only the members of its kind are set.
struct item_s {
  explicit item_s(item_E k) : kind(k) {}

  item_E kind;
  std::int32_t field = 0;    // device field, bad-data kind, anomaly kind
  std::string text;          // device text
  std::int64_t time = 0;     // timestamp, out-of-band start, anomaly's row end
  std::uint32_t value = 0;   // bad-data value, valid bytes, interval, out-of-band seconds, set, anomaly's row
  std::int64_t seconds = 0;  // anomaly's seconds
  klreport_row row{};

  // Compares members the kind does not use as well; these match because they keep their defaults.
  // The rate is compared exactly, with no tolerance.
  bool operator==(const item_s& o) const {
    return kind == o.kind && field == o.field && text == o.text && time == o.time && value == o.value &&
           seconds == o.seconds && row.time == o.row.time && row.pulses == o.row.pulses &&
           row.interval == o.row.interval && row.has_rate == o.row.has_rate && row.usv_h == o.row.usv_h &&
           row.cds == o.row.cds;
  }
};

inline std::vector<item_s>& items_of(void* user) { return *static_cast<std::vector<item_s>*>(user); }

// Callbacks that append every item to the std::vector<item_s> passed as user.
inline klreport_records collecting_records() {
  // Zeroed first, so that a member not assigned below stays null. The lambdas capture nothing,
  // which lets them convert to C function pointers; user is their only way to the vector.
  klreport_records r{};
  r.size = sizeof r;
  r.device = [](void* u, std::int32_t field, const char* text, std::size_t length) {
    item_s i(item_E::device);
    i.field = field;
    i.text.assign(text, length);
    // A mismatch is put into the text itself, so an ordinary comparison of items fails on it. For
    // example, length 3 with a NUL after two characters gives strlen 2 and adds the marker.
    if (std::strlen(text) != length) i.text += "<length differs from the terminator>";
    items_of(u).push_back(i);
  };
  r.bad_data = [](void* u, std::int32_t kind, std::uint8_t value) {
    item_s i(item_E::bad_data);
    i.field = kind;
    i.value = value;
    items_of(u).push_back(i);
  };
  r.valid_bytes = [](void* u, std::uint16_t count) {
    item_s i(item_E::valid_bytes);
    i.value = count;
    items_of(u).push_back(i);
  };
  r.row = [](void* u, const klreport_row* row) {
    item_s i(item_E::row);
    // Copies the whole row, so the item does not depend on the pointer after the callback returns.
    i.row = *row;
    items_of(u).push_back(i);
  };
  r.interval_changed = [](void* u, std::uint32_t seconds) {
    item_s i(item_E::interval);
    i.value = seconds;
    items_of(u).push_back(i);
  };
  r.new_timestamp = [](void* u, std::int64_t time) {
    item_s i(item_E::timestamp);
    i.time = time;
    items_of(u).push_back(i);
  };
  r.oob_interval = [](void* u, std::int64_t time, std::uint32_t seconds) {
    item_s i(item_E::oob);
    i.time = time;
    i.value = seconds;
    items_of(u).push_back(i);
  };
  // These events carry no data, so the kind alone is stored. emplace_back can call the explicit
  // constructor directly.
  r.dose_rate_overflow = [](void* u) { items_of(u).emplace_back(item_E::overflow); };
  r.dose_alarm = [](void* u) { items_of(u).emplace_back(item_E::dose_alarm); };
  r.dose_rate_alarm = [](void* u) { items_of(u).emplace_back(item_E::rate_alarm); };
  r.cds_changed = [](void* u, std::uint8_t cds) {
    item_s i(item_E::cds);
    i.value = cds;
    items_of(u).push_back(i);
  };
  r.anomaly = [](void* u, const klreport_anomaly* a) {
    item_s i(item_E::anomaly);
    i.field = a->kind;
    // The row number goes into value, since the row member is for complete data rows.
    i.value = static_cast<std::uint32_t>(a->row);
    i.time = a->time;
    i.seconds = a->seconds;
    items_of(u).push_back(i);
  };
  return r;
}

// The size member is filled in before the call; everything else starts at zero.
inline klreport_result empty_result() {
  klreport_result r{};
  r.size = sizeof r;
  return r;
}

struct read_run_s {
  std::int32_t code;
  klreport_result result;
  std::vector<item_s> items;
};

inline read_run_s read_items(const std::string& transcript, std::uint32_t flags = 0) {
  read_run_s r{0, empty_result(), {}};
  const klreport_records records = collecting_records();
  // The vector's address is the user pointer that items_of casts back.
  r.code = klreport_read(transcript.data(), transcript.size(), flags, &records, &r.items, &r.result);
  return r;
}

struct report_run_s {
  std::int32_t code;
  klreport_result result;
  std::vector<std::string> deliveries;
  bool lengths_agree = true;  // every delivery's length is where its terminator is
};

inline void collect_delivery(void* user, const char* text, std::size_t length) {
  auto* r = static_cast<report_run_s*>(user);
  r->deliveries.emplace_back(text, length);
  // Only ever cleared, so one mismatch marks the whole run whatever follows.
  if (std::strlen(text) != length) r->lengths_agree = false;
}

inline report_run_s report(const std::string& transcript, std::int32_t format) {
  report_run_s r{0, empty_result(), {}};
  // Passes the run itself, not its deliveries, as collect_delivery expects.
  r.code = klreport_report(transcript.data(), transcript.size(), format, 0, collect_delivery, &r, &r.result);
  return r;
}

// The same run in the caller's `state`.
inline report_run_s report_in(klreport_state* state, const std::string& transcript, std::int32_t format) {
  report_run_s r{0, empty_result(), {}};
  r.code = klreport_report_in(state, transcript.data(), transcript.size(), format, 0, collect_delivery, &r, &r.result);
  return r;
}

inline read_run_s read_items_in(klreport_state* state, const std::string& transcript) {
  read_run_s r{0, empty_result(), {}};
  const klreport_records records = collecting_records();
  r.code = klreport_read_in(state, transcript.data(), transcript.size(), 0, &records, &r.items, &r.result);
  return r;
}

// A caller's state, freed with its owner.
struct owned_state_s {
  klreport_state* state = klreport_state_new();
  owned_state_s() = default;
  // A copy would hold the same pointer, and both destructors would free it.
  owned_state_s(const owned_state_s&) = delete;
  owned_state_s& operator=(const owned_state_s&) = delete;
  ~owned_state_s() { klreport_state_free(state); }
};

}  // namespace klreport_test
