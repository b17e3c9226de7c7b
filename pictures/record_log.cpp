#include "pictures/record_log.h"

#include <cstddef>
#include <cstring>

#include "pictures/picture_state.h"

namespace klreport {
namespace {

// Each item is its kind's byte and the values of its callback, copied as
// they are: a replay hands on exactly what the decode handed the scan.
enum item_kind : std::uint8_t {
  kItemBadData,
  kItemRow,
  kItemInterval,
  kItemTimestamp,
  kItemOob,
  kItemOverflow,
  kItemDoseAlarm,
  kItemRateAlarm,
  kItemCds,
  kItemAnomaly,
};

// The row as it is kept: its fields up to its set where they lie in the
// row, then its uncertainty, without the padding between them; its flag
// made 0 or 1. Each field is kept and replayed in a move of its own width or
// a wider one that holds whole fields and no more than one store: a wider
// load of fields just stored one by one, or a field read across two
// overlapping stores, would wait for the stores to reach the cache.
constexpr std::size_t kRowHeadBytes = offsetof(klreport_row, cds) + sizeof(std::uint8_t);
constexpr std::size_t kRowBytes = kRowHeadBytes + sizeof(float);
static_assert(offsetof(klreport_row, pulses) == 8 && offsetof(klreport_row, interval) == 16 &&
                  offsetof(klreport_row, has_rate) == 20 && offsetof(klreport_row, usv_h) == 24 &&
                  offsetof(klreport_row, cds) == 28,
              "the row's fields lie as the moves below take them");
constexpr std::size_t kAnomalyBytes = 4 + 4 + 8 + 8;
constexpr std::size_t kLargestItem = 1 + kRowBytes;

record_log_s& log_of(void* user) { return static_cast<pictures_state*>(user)->log; }

// Room for an item of `bytes` after its kind, or null when the log is full:
// then it is marked not whole, and keeps nothing more.
std::uint8_t* open_item(record_log_s& log, item_kind kind, std::size_t bytes) {
  if (log.overflowed || kRecordLogCapacity - log.n < 1 + bytes) {
    log.overflowed = true;
    return nullptr;
  }
  std::uint8_t* o = log.bytes + log.n;
  *o = kind;
  log.n += 1 + bytes;
  return o + 1;
}

template <typename T>
std::uint8_t* put(std::uint8_t* o, T v) {
  std::memcpy(o, &v, sizeof v);
  return o + sizeof v;
}

template <typename T>
const std::uint8_t* get(const std::uint8_t* i, T* v) {
  std::memcpy(v, i, sizeof *v);
  return i + sizeof *v;
}

void keep_bad_data(void* user, std::int32_t kind, std::uint8_t value) {
  record_log_s& log = log_of(user);
  if (std::uint8_t* o = open_item(log, kItemBadData, 5)) put(put(o, kind), value);
  if (log.inner.bad_data != nullptr) log.inner.bad_data(user, kind, value);
}

void keep_row(void* user, const klreport_row* row) {
  record_log_s& log = log_of(user);
  if (std::uint8_t* o = open_item(log, kItemRow, kRowBytes)) {
    const std::int32_t has_rate = row->has_rate != 0 ? 1 : 0;
    put(put(put(put(put(put(put(o, row->time), row->pulses), row->interval), has_rate), row->usv_h), row->cds),
        row->usv_h_sigma);
  }
  if (log.inner.row != nullptr) log.inner.row(user, row);
}

void keep_interval(void* user, std::uint32_t seconds) {
  record_log_s& log = log_of(user);
  if (std::uint8_t* o = open_item(log, kItemInterval, 4)) put(o, seconds);
  if (log.inner.interval_changed != nullptr) log.inner.interval_changed(user, seconds);
}

void keep_timestamp(void* user, std::int64_t time) {
  record_log_s& log = log_of(user);
  if (std::uint8_t* o = open_item(log, kItemTimestamp, 8)) put(o, time);
  if (log.inner.new_timestamp != nullptr) log.inner.new_timestamp(user, time);
}

void keep_oob(void* user, std::int64_t time, std::uint32_t seconds) {
  record_log_s& log = log_of(user);
  if (std::uint8_t* o = open_item(log, kItemOob, 12)) put(put(o, time), seconds);
  if (log.inner.oob_interval != nullptr) log.inner.oob_interval(user, time, seconds);
}

void keep_overflow(void* user) {
  record_log_s& log = log_of(user);
  open_item(log, kItemOverflow, 0);
  if (log.inner.dose_rate_overflow != nullptr) log.inner.dose_rate_overflow(user);
}

void keep_dose_alarm(void* user) {
  record_log_s& log = log_of(user);
  open_item(log, kItemDoseAlarm, 0);
  if (log.inner.dose_alarm != nullptr) log.inner.dose_alarm(user);
}

void keep_rate_alarm(void* user) {
  record_log_s& log = log_of(user);
  open_item(log, kItemRateAlarm, 0);
  if (log.inner.dose_rate_alarm != nullptr) log.inner.dose_rate_alarm(user);
}

void keep_cds(void* user, std::uint8_t cds) {
  record_log_s& log = log_of(user);
  if (std::uint8_t* o = open_item(log, kItemCds, 1)) put(o, cds);
  if (log.inner.cds_changed != nullptr) log.inner.cds_changed(user, cds);
}

void keep_anomaly(void* user, const klreport_anomaly* anomaly) {
  record_log_s& log = log_of(user);
  if (std::uint8_t* o = open_item(log, kItemAnomaly, kAnomalyBytes)) {
    put(put(put(put(o, anomaly->kind), anomaly->row), anomaly->time), anomaly->seconds);
  }
  if (log.inner.anomaly != nullptr) log.inner.anomaly(user, anomaly);
}

const std::uint8_t* replay_row(const std::uint8_t* i, const klreport_records& r, void* user) {
  klreport_row row;
  auto* const b = reinterpret_cast<unsigned char*>(&row);
  std::memcpy(b, i, 16);           // the time and the pulses
  std::memcpy(b + 16, i + 16, 8);  // the interval and the flag
  std::memcpy(b + 24, i + 24, 4);  // the rate
  b[28] = i[28];                   // the set
  std::memcpy(&row.usv_h_sigma, i + kRowHeadBytes, sizeof row.usv_h_sigma);
  if (r.row != nullptr) r.row(user, &row);
  return i + kRowBytes;
}

const std::uint8_t* replay_anomaly(const std::uint8_t* i, const klreport_records& r, void* user) {
  klreport_anomaly a{};
  i = get(get(get(get(i, &a.kind), &a.row), &a.time), &a.seconds);
  if (r.anomaly != nullptr) r.anomaly(user, &a);
  return i;
}

const std::uint8_t* replay_bad_data(const std::uint8_t* i, const klreport_records& r, void* user) {
  std::int32_t kind = 0;
  std::uint8_t value = 0;
  i = get(get(i, &kind), &value);
  if (r.bad_data != nullptr) r.bad_data(user, kind, value);
  return i;
}

const std::uint8_t* replay_oob(const std::uint8_t* i, const klreport_records& r, void* user) {
  std::int64_t time = 0;
  std::uint32_t seconds = 0;
  i = get(get(i, &time), &seconds);
  if (r.oob_interval != nullptr) r.oob_interval(user, time, seconds);
  return i;
}

template <typename T, typename F>
const std::uint8_t* replay_value(const std::uint8_t* i, F callback, void* user) {
  T v{};
  i = get(i, &v);
  if (callback != nullptr) callback(user, v);
  return i;
}

template <typename F>
void replay_event(F callback, void* user) {
  if (callback != nullptr) callback(user);
}

// The item at `i`, handed to its callback; returns the next.
const std::uint8_t* replay_item(const std::uint8_t* i, const klreport_records& r, void* user) {
  switch (*i++) {
    case kItemRow: return replay_row(i, r, user);
    case kItemBadData: return replay_bad_data(i, r, user);
    case kItemInterval: return replay_value<std::uint32_t>(i, r.interval_changed, user);
    case kItemTimestamp: return replay_value<std::int64_t>(i, r.new_timestamp, user);
    case kItemOob: return replay_oob(i, r, user);
    case kItemOverflow: replay_event(r.dose_rate_overflow, user); return i;
    case kItemDoseAlarm: replay_event(r.dose_alarm, user); return i;
    case kItemRateAlarm: replay_event(r.dose_rate_alarm, user); return i;
    case kItemCds: return replay_value<std::uint8_t>(i, r.cds_changed, user);
    default: return replay_anomaly(i, r, user);
  }
}

}  // namespace

static_assert(kLargestItem + 1 + kAnomalyBytes <= 2 * kRecordBytesPerImageByte,
              "a row of two bytes and its anomaly fit in their share of the log");

klreport_records record_log_begin(pictures_state& ps, const klreport_records& inner) {
  record_log_s& log = ps.log;
  log.inner = inner;
  log.n = 0;
  log.overflowed = false;
  klreport_records r = inner;
  r.bad_data = keep_bad_data;
  r.row = keep_row;
  r.interval_changed = keep_interval;
  r.new_timestamp = keep_timestamp;
  r.oob_interval = keep_oob;
  r.dose_rate_overflow = keep_overflow;
  r.dose_alarm = keep_dose_alarm;
  r.dose_rate_alarm = keep_rate_alarm;
  r.cds_changed = keep_cds;
  r.anomaly = keep_anomaly;
  return r;
}

bool record_log_whole(const record_log_s& log) { return !log.overflowed; }

void record_log_run(pictures_state& ps, record_run_fn run, void* context, const klreport_records& records) {
  if (record_log_whole(ps.log)) {
    record_log_replay(ps.log, records, &ps);
  } else {
    run(context, &records, nullptr);
  }
}

void record_log_replay(const record_log_s& log, const klreport_records& records, void* user) {
  const std::uint8_t* i = log.bytes;
  const std::uint8_t* const end = log.bytes + log.n;
  while (i < end) i = replay_item(i, records, user);
}

}  // namespace klreport
