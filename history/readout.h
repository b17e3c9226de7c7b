// One readout as the history takes it: the device, the log's rows and events
// keyed for the merge, the rows and events before the log's first timestamp
// (which have no absolute time), the clock anomalies and how the run ended.
// Made from the library's record interface, nothing else.
#pragma once

#include <klreport/klreport_c.h>

#include <cstdint>
#include <string>
#include <vector>

namespace klreport_history {

enum class event_E : std::int32_t {
  new_timestamp = 1,
  oob_interval = 2,
  interval = 3,  // value 0: logging was stopped
  dose_rate_overflow = 4,
  dose_alarm = 5,
  dose_rate_alarm = 6,
  calibration_set = 7,
};

// The event's name in the store and in the JSON Lines ("new_timestamp", ...).
const char* event_name(event_E kind);
// The kind named `name`; false when there is none.
bool event_of(const std::string& name, event_E* kind);

// A row's dose rate as one readout converted it.
struct rate_s {
  bool has_rate = false;
  float usv_h = -1.0f;
  std::uint8_t cds = 0;
};
bool operator==(const rate_s& a, const rate_s& b);
inline bool operator!=(const rate_s& a, const rate_s& b) { return !(a == b); }

// A row keyed within its device: end time and the ordinal among the rows of
// its readout with that end time. Its measurement is interval and pulses.
struct row_s {
  std::int64_t time = 0;
  std::int32_t ordinal = 0;
  std::uint32_t interval = 0;
  std::uint64_t pulses = 0;
  rate_s rate;
};

// An event keyed by (time, kind, ordinal); its value is the interval, the
// out-of-band interval's seconds or the calibration set, else 0. An event
// without a time of its own takes the log's clock: the end of the row or the
// timestamp before it.
struct event_s {
  std::int64_t time = 0;
  event_E kind = event_E::new_timestamp;
  std::int32_t ordinal = 0;
  std::int64_t value = 0;
};

struct readout_s {
  std::string hash;  // SHA-256 of the transcript's bytes, hexadecimal
  std::string serial;
  bool serial_valid = true;
  std::string device;  // what identifies the device in the store
  std::string firmware;
  std::string dump_date, dump_time;  // as the detector sent them
  std::int64_t dump_at = 0;          // those as UTC seconds; 0 when they do not read as a date and time
  std::vector<row_s> rows;           // after the first timestamp, in the order of the log
  std::vector<event_s> events;
  std::vector<row_s> loose_rows;  // before it: kept with the readout only, ordinal = index in the log
  std::vector<event_s> loose_events;
  std::vector<klreport_anomaly> anomalies;
  klreport_result result{};
};

// Decodes `length` bytes of `transcript` (with KLREPORT_SALVAGE when
// `salvage`) into `out`.
void read_readout(const char* transcript, std::size_t length, bool salvage, readout_s* out);

// A readout's place among the readouts of its device: the later one wins
// a row's value and rate. The dump time as the detector sent it, then the
// end of the log, then the hash, so that any two readouts are ordered the
// same way whatever order they were imported in.
std::string order_key(const readout_s& readout);

}  // namespace klreport_history
