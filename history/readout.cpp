/*
 * Turns the bytes of one transcript into a readout_s and gives the key that ranks it among others.
 * klreport_read reports what it finds through the callbacks, which share one collector_s holding
 * the clock and the ordinal counters. Until the first timestamp no absolute time is known and rows
 * and events go to the loose lists; from then on they go to the lists the merge uses. The dump
 * time and the device name are worked out last, from fields the callbacks filled.
 */
#include "history/readout.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "history/civil_date.h"
#include "history/sha256.h"

namespace klreport_history {
namespace {

// Indexed by event_E, so the order must follow its enumerators. event_of() starts at 1, so entry 0
// is never matched by name.
constexpr const char* kEventNames[] = {
    "",           "new_timestamp",   "oob_interval",   "interval", "dose_rate_overflow",
    "dose_alarm", "dose_rate_alarm", "calibration_set"};

// The collector behind the record callbacks of one readout.
struct collector_s {
  readout_s* out = nullptr;
  bool timed = false;  // a timestamp has been met: times are absolute from here on
  // The time of the last row or timestamp, lent to events that carry none of their own.
  std::int64_t clock = 0;
  std::int32_t log_row = 0;
  bool serial_bad = false;
  // Rows met so far for each time: three rows with the same time get ordinals 0, 1 and 2, which
  // keeps their keys apart in the merge.
  std::map<std::int64_t, std::int32_t> row_ordinals;
  std::map<std::pair<std::int64_t, std::int32_t>, std::int32_t> event_ordinals;

  // Timed events are numbered per time and kind, loose ones by their place in the list.
  void add_event(std::int64_t time, event_E kind, std::int64_t value) {
    event_s e;
    e.time = time;
    e.kind = kind;
    e.value = value;
    if (!timed) {
      e.ordinal = static_cast<std::int32_t>(out->loose_events.size());
      out->loose_events.push_back(e);
      return;
    }
    e.ordinal = event_ordinals[{time, static_cast<std::int32_t>(kind)}]++;
    out->events.push_back(e);
  }
};

collector_s& of(void* user) { return *static_cast<collector_s*>(user); }

void on_device(void* user, std::int32_t field, const char* text, std::size_t length) {
  collector_s& c = of(user);
  const std::string value(text, length);
  switch (field) {
    case KLREPORT_SERIAL:
      c.out->serial = value;
      c.out->serial_valid = !c.serial_bad;
      break;
    case KLREPORT_FIRMWARE: c.out->firmware = value; break;
    case KLREPORT_DUMP_DATE: c.out->dump_date = value; break;
    case KLREPORT_DUMP_TIME: c.out->dump_time = value; break;
    default: break;
  }
}

// Takes effect only when on_device receives the serial number afterwards, so it has to be called
// first.
void on_bad_data(void* user, std::int32_t kind, std::uint8_t) {
  if (kind == KLREPORT_BAD_SERIAL) of(user).serial_bad = true;
}

void on_row(void* user, const klreport_row* r) {
  collector_s& c = of(user);
  row_s row;
  row.time = r->time;
  row.interval = r->interval;
  row.pulses = r->pulses;
  row.rate.has_rate = r->has_rate != 0;
  // The -1 is a filler; has_rate decides whether the value counts.
  row.rate.usv_h = r->has_rate != 0 ? r->usv_h : -1.0f;
  row.rate.cds = r->cds;
  if (!c.timed) {
    row.ordinal = c.log_row;
    c.out->loose_rows.push_back(row);
  } else {
    row.ordinal = c.row_ordinals[r->time]++;
    c.out->rows.push_back(row);
    // Events reported after this row, such as an alarm, are dated to it.
    c.clock = r->time;
  }
  ++c.log_row;
}

void on_interval(void* user, std::uint32_t seconds) { of(user).add_event(of(user).clock, event_E::interval, seconds); }

void on_timestamp(void* user, std::int64_t time) {
  collector_s& c = of(user);
  // Set before add_event, or the first timestamp would itself land among the loose events.
  c.timed = true;
  c.clock = time;
  c.add_event(time, event_E::new_timestamp, 0);
}

// Has a time of its own and leaves the clock alone, so later events keep the time of the last row
// or timestamp.
void on_oob(void* user, std::int64_t time, std::uint32_t seconds) {
  of(user).add_event(time, event_E::oob_interval, seconds);
}

void on_overflow(void* user) { of(user).add_event(of(user).clock, event_E::dose_rate_overflow, 0); }
void on_dose_alarm(void* user) { of(user).add_event(of(user).clock, event_E::dose_alarm, 0); }
void on_rate_alarm(void* user) { of(user).add_event(of(user).clock, event_E::dose_rate_alarm, 0); }
void on_cds(void* user, std::uint8_t cds) { of(user).add_event(of(user).clock, event_E::calibration_set, cds); }
void on_anomaly(void* user, const klreport_anomaly* a) { of(user).out->anomalies.push_back(*a); }

// "DD.MM.YYYY" and "HH:MM:SS" as UTC seconds; 0 when they do not read so.
std::int64_t dump_seconds(const std::string& date, const std::string& time) {
  unsigned d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
  char end = 0;
  // The extra %c catches trailing text: "01.02.2024" converts 3 fields, "01.02.2024x" converts 4
  // and gives 0.
  if (std::sscanf(date.c_str(), "%2u.%2u.%4u%c", &d, &mo, &y, &end) != 3) return 0;
  if (std::sscanf(time.c_str(), "%2u:%2u:%2u%c", &h, &mi, &s, &end) != 3) return 0;
  if (d < 1 || d > 31 || mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 60) return 0;
  // "02.01.1970" and "00:01:00" give 1 * 86400 + 60 = 86460.
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

bool missing_serial(const std::string& serial) {
  return serial.empty() || serial == "N/A" || serial.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

const char* event_name(event_E kind) { return kEventNames[static_cast<int>(kind)]; }

// An unknown name leaves `kind` untouched.
bool event_of(const std::string& name, event_E* kind) {
  for (int k = 1; k < static_cast<int>(sizeof kEventNames / sizeof kEventNames[0]); ++k) {
    if (name == kEventNames[k]) {
      *kind = static_cast<event_E>(k);
      return true;
    }
  }
  return false;
}

// Compares the bits of the rate, so a NaN equals an identical NaN, while 0.0 and -0.0 differ.
// Without a rate on either side only cds matters.
bool operator==(const rate_s& a, const rate_s& b) {
  return a.has_rate == b.has_rate && a.cds == b.cds &&
         (!a.has_rate || std::memcmp(&a.usv_h, &b.usv_h, sizeof a.usv_h) == 0);
}

void read_readout(const char* transcript, std::size_t length, bool salvage, readout_s* out) {
  *out = readout_s{};
  out->hash = sha256_hex(transcript, length);
  collector_s c;
  c.out = out;
  klreport_records records{};
  records.size = sizeof records;
  records.device = on_device;
  records.bad_data = on_bad_data;
  records.row = on_row;
  records.interval_changed = on_interval;
  records.new_timestamp = on_timestamp;
  records.oob_interval = on_oob;
  records.dose_rate_overflow = on_overflow;
  records.dose_alarm = on_dose_alarm;
  records.dose_rate_alarm = on_rate_alarm;
  records.cds_changed = on_cds;
  records.anomaly = on_anomaly;
  out->result.size = sizeof out->result;
  klreport_read(transcript, length, salvage ? KLREPORT_SALVAGE : 0u, &records, &c, &out->result);
  // Only now have the callbacks filled in the date and time.
  out->dump_at = dump_seconds(out->dump_date, out->dump_time);
  // A device that gave no serial number cannot be told from another: its
  // readout stays a device of its own, never merged with any other.
  out->device = missing_serial(out->serial) ? "unknown-" + out->hash.substr(0, 16) : out->serial;
  if (missing_serial(out->serial)) out->serial_valid = false;
}

// Ranks by dump time, then by the last row's time; the hash at the end settles ties the same way
// on every import.
std::string order_key(const readout_s& readout) {
  // Sortable as text: each time biased to unsigned, in 16 hexadecimal digits.
  const auto biased = [](std::int64_t t) { return static_cast<std::uint64_t>(t) ^ (std::uint64_t{1} << 63); };
  const std::int64_t last = readout.rows.empty() ? 0 : readout.rows.back().time;
  char key[64];
  // Flipping the top bit turns -1 into 7fffffffffffffff and 0 into 8000000000000000, so times
  // before 1970 sort first. The fixed width keeps text order equal to number order.
  std::snprintf(key, sizeof key, "%016" PRIx64 "%016" PRIx64, biased(readout.dump_at), biased(last));
  return key + readout.hash;
}

}  // namespace klreport_history
