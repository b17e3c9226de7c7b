// klreport_read_columns: the record run with the rows stored into the
// caller's arrays. The caller's other callbacks are reached through
// forwarders that take this run's own `user`, so the run needs no state
// beyond its stack and nothing is allocated.
#include <klreport/klreport_c.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "facade/runs.h"
#include "formats/shortest_decimal.h"

namespace {

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactExponent = 22;  // 10^22 is the largest power of ten a double holds exactly
constexpr int kExactDigits = 15;    // fewer than 2^53: the digits are an exact double

// The shortest decimal that reads back to `v` (the JSON Lines' number), as
// the double nearest to it. Its digits and the power of ten are exact
// doubles where they are small, and then one multiplication or division
// rounds correctly; else strtod reads the digits with an exponent, a text
// without a radix character, which no locale changes.
double shortest_value(float v) {
  if (!std::isfinite(v)) return static_cast<double>(v);
  char text[klreport::kNumberCapacity];
  const char* const end = klreport::put_shortest(text, v);
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  int count = 0;
  int exponent = 0;
  bool point = false;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    ++count;
    if (point) --exponent;
  }
  if (p < end) exponent += std::atoi(p + 1);
  double value = 0;
  if (count <= kExactDigits && exponent >= -kExactExponent && exponent <= kExactExponent) {
    const double d = static_cast<double>(digits);
    value = exponent < 0 ? d / kExactPowersOfTen[-exponent] : d * kExactPowersOfTen[exponent];
  } else {
    char decimal[48];
    std::snprintf(decimal, sizeof decimal, "%llue%d", static_cast<unsigned long long>(digits), exponent);
    value = std::strtod(decimal, nullptr);
  }
  return negative ? -value : value;
}

// The dose rates of a log take few values (the counts of an interval are
// small numbers), so the decimals already made are kept by the float's bits.
class rate_cache_s {
 public:
  rate_cache_s() {
    for (std::uint32_t& b : bits_) b = kNoBits;
    for (double& v : values_) v = std::numeric_limits<double>::quiet_NaN();  // the value of kNoBits, a NaN
  }

  double value(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const std::size_t slot = (bits * 2654435761U) >> (32 - kSlotBits);
    if (bits_[slot] != bits) {
      bits_[slot] = bits;
      values_[slot] = shortest_value(v);
    }
    return values_[slot];
  }

 private:
  static constexpr std::uint32_t kNoBits = 0xFFFFFFFFU;  // a NaN, whose value is any NaN
  static constexpr int kSlotBits = 8;
  std::uint32_t bits_[1U << kSlotBits];
  double values_[1U << kSlotBits];
};

// Whether the field at `offset` of `size` bytes lies inside the caller's
// struct of `struct_size` bytes.
bool inside(std::size_t offset, std::size_t size, std::uint32_t struct_size) { return offset + size <= struct_size; }

struct columns_run_s {
  klreport_columns* target;  // the caller's struct, for the count; null when its size lacks the count
  klreport_columns columns;  // its arrays, null beyond its size
  std::uint32_t count;
  std::uint32_t items;  // counts of the items, the anomalies and the text bytes met so far
  std::uint32_t anomalies;
  std::uint32_t text_bytes;
  klreport_records records;  // the caller's callbacks, null beyond its size
  void* user;
  rate_cache_s rates;
};

columns_run_s& run_of(void* user) { return *static_cast<columns_run_s*>(user); }

template <typename T>
void store(T* column, std::uint32_t index, T value) {
  if (column != nullptr) column[index] = value;
}

void on_row(void* user, const klreport_row* row) {
  columns_run_s& r = run_of(user);
  if (r.count < r.columns.capacity) {
    const std::uint32_t i = r.count;
    store(r.columns.time, i, row->time);
    store(r.columns.pulses, i, row->pulses);
    store(r.columns.interval, i, row->interval);
    if (r.columns.usv_h != nullptr) {
      r.columns.usv_h[i] = row->has_rate != 0 ? r.rates.value(row->usv_h) : std::numeric_limits<double>::quiet_NaN();
    }
    store(r.columns.calibration_set, i, row->cds);
  }
  ++r.count;
  if (r.target != nullptr) r.target->count = r.count;  // for the callbacks, which read it as they come
  if (r.records.row != nullptr) r.records.row(r.user, row);
}

klreport_item item_of(std::int32_t kind, std::uint32_t value = 0, std::int64_t time = 0) {
  klreport_item item{};
  item.kind = kind;
  item.value = value;
  item.time = time;
  return item;
}

// Stores the item while there is room and counts it; nothing without an
// item array.
void add_item(columns_run_s& r, klreport_item item) {
  if (r.columns.items == nullptr) return;
  item.row = r.count;
  if (r.items < r.columns.item_capacity) r.columns.items[r.items] = item;
  ++r.items;
}

// Where the text goes in the caller's texts: copied with its NUL when it
// fits whole, counted in any case.
std::uint32_t add_text(columns_run_s& r, const char* text, std::uint32_t length) {
  if (r.columns.texts == nullptr) return 0;
  const std::uint32_t at = r.text_bytes;
  const std::uint64_t end = std::uint64_t{at} + length + 1;
  if (end <= r.columns.text_capacity) {
    std::memcpy(r.columns.texts + at, text, length);
    r.columns.texts[at + length] = '\0';
  }
  r.text_bytes = static_cast<std::uint32_t>(end);
  return at;
}

void on_device(void* user, std::int32_t field, const char* text, std::size_t length) {
  columns_run_s& r = run_of(user);
  if (r.columns.items != nullptr) {
    klreport_item item = item_of(KLREPORT_ITEM_DEVICE, static_cast<std::uint32_t>(field));
    item.length = static_cast<std::uint32_t>(length);  // a text of one transcript line, far below 4 GiB
    item.text = add_text(r, text, item.length);
    add_item(r, item);
  }
  if (r.records.device != nullptr) r.records.device(r.user, field, text, length);
}
void on_bad_data(void* user, std::int32_t kind, std::uint8_t value) {
  columns_run_s& r = run_of(user);
  klreport_item item = item_of(KLREPORT_ITEM_BAD_DATA, value);
  item.detail = kind;
  add_item(r, item);
  if (r.records.bad_data != nullptr) r.records.bad_data(r.user, kind, value);
}
void on_valid_bytes(void* user, std::uint16_t count) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_VALID_BYTES, count));
  if (r.records.valid_bytes != nullptr) r.records.valid_bytes(r.user, count);
}
void on_interval_changed(void* user, std::uint32_t seconds) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_INTERVAL_CHANGED, seconds));
  if (r.records.interval_changed != nullptr) r.records.interval_changed(r.user, seconds);
}
void on_new_timestamp(void* user, std::int64_t time) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_NEW_TIMESTAMP, 0, time));
  if (r.records.new_timestamp != nullptr) r.records.new_timestamp(r.user, time);
}
void on_oob_interval(void* user, std::int64_t time, std::uint32_t seconds) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_OOB_INTERVAL, seconds, time));
  if (r.records.oob_interval != nullptr) r.records.oob_interval(r.user, time, seconds);
}
void on_dose_rate_overflow(void* user) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_DOSE_RATE_OVERFLOW));
  if (r.records.dose_rate_overflow != nullptr) r.records.dose_rate_overflow(r.user);
}
void on_dose_alarm(void* user) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_DOSE_ALARM));
  if (r.records.dose_alarm != nullptr) r.records.dose_alarm(r.user);
}
void on_dose_rate_alarm(void* user) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_DOSE_RATE_ALARM));
  if (r.records.dose_rate_alarm != nullptr) r.records.dose_rate_alarm(r.user);
}
void on_cds_changed(void* user, std::uint8_t cds) {
  columns_run_s& r = run_of(user);
  add_item(r, item_of(KLREPORT_ITEM_CDS_CHANGED, cds));
  if (r.records.cds_changed != nullptr) r.records.cds_changed(r.user, cds);
}
void on_anomaly(void* user, const klreport_anomaly* anomaly) {
  columns_run_s& r = run_of(user);
  if (r.columns.anomalies != nullptr) {
    if (r.anomalies < r.columns.anomaly_capacity) r.columns.anomalies[r.anomalies] = *anomaly;
    ++r.anomalies;
  }
  if (r.records.anomaly != nullptr) r.records.anomaly(r.user, anomaly);
}

// Our forwarder of each item that is wanted: stored in bulk or handed to
// the caller's callback. An item wanted by neither costs the run nothing.
template <typename F>
void forward_if_wanted(F& forwarder, bool wanted, F given, F ours) {
  forwarder = wanted || given != nullptr ? ours : nullptr;
}

klreport_records forwarders(const klreport_records& given, const klreport_columns& columns) {
  const bool items = columns.items != nullptr;
  klreport_records f{};
  f.size = sizeof f;
  f.row = on_row;
  forward_if_wanted(f.device, items, given.device, on_device);
  forward_if_wanted(f.bad_data, items, given.bad_data, on_bad_data);
  forward_if_wanted(f.valid_bytes, items, given.valid_bytes, on_valid_bytes);
  forward_if_wanted(f.interval_changed, items, given.interval_changed, on_interval_changed);
  forward_if_wanted(f.new_timestamp, items, given.new_timestamp, on_new_timestamp);
  forward_if_wanted(f.oob_interval, items, given.oob_interval, on_oob_interval);
  forward_if_wanted(f.dose_rate_overflow, items, given.dose_rate_overflow, on_dose_rate_overflow);
  forward_if_wanted(f.dose_alarm, items, given.dose_alarm, on_dose_alarm);
  forward_if_wanted(f.dose_rate_alarm, items, given.dose_rate_alarm, on_dose_rate_alarm);
  forward_if_wanted(f.cds_changed, items, given.cds_changed, on_cds_changed);
  forward_if_wanted(f.anomaly, columns.anomalies != nullptr, given.anomaly, on_anomaly);
  return f;
}

// The caller's struct as far as its size reaches, the rest zero: a field cut
// by the size counts as absent.
template <typename T>
T whole_fields_of(const T& given, const std::size_t* ends, std::size_t count) {
  T copy{};
  std::size_t fit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (ends[i] <= given.size) fit = ends[i];
  }
  std::memcpy(&copy, &given, fit);
  return copy;
}

klreport_columns columns_of(const klreport_columns& given) {
  constexpr std::size_t kEnds[] = {
      offsetof(klreport_columns, capacity) + sizeof(std::uint32_t),
      offsetof(klreport_columns, count) + sizeof(std::uint32_t),
      offsetof(klreport_columns, time) + sizeof(void*),
      offsetof(klreport_columns, pulses) + sizeof(void*),
      offsetof(klreport_columns, interval) + sizeof(void*),
      offsetof(klreport_columns, usv_h) + sizeof(void*),
      offsetof(klreport_columns, calibration_set) + sizeof(void*),
      offsetof(klreport_columns, items) + sizeof(void*),
      offsetof(klreport_columns, anomalies) + sizeof(void*),
      offsetof(klreport_columns, texts) + sizeof(void*),
  };
  return whole_fields_of(given, kEnds, sizeof kEnds / sizeof kEnds[0]);
}

klreport_records records_of(const klreport_records* given) {
  if (given == nullptr) return klreport_records{};
  constexpr std::size_t kEnds[] = {
      offsetof(klreport_records, device) + sizeof(void*),
      offsetof(klreport_records, bad_data) + sizeof(void*),
      offsetof(klreport_records, valid_bytes) + sizeof(void*),
      offsetof(klreport_records, row) + sizeof(void*),
      offsetof(klreport_records, interval_changed) + sizeof(void*),
      offsetof(klreport_records, new_timestamp) + sizeof(void*),
      offsetof(klreport_records, oob_interval) + sizeof(void*),
      offsetof(klreport_records, dose_rate_overflow) + sizeof(void*),
      offsetof(klreport_records, dose_alarm) + sizeof(void*),
      offsetof(klreport_records, dose_rate_alarm) + sizeof(void*),
      offsetof(klreport_records, cds_changed) + sizeof(void*),
      offsetof(klreport_records, anomaly) + sizeof(void*),
  };
  return whole_fields_of(*given, kEnds, sizeof kEnds / sizeof kEnds[0]);
}

// The counts of the bulk items, into the caller's struct as far as its size
// reaches: each count with its array (0 when the array is null).
void store_item_counts(klreport_columns& target, const columns_run_s& run) {
  const auto has = [&target](std::size_t array) { return inside(array, sizeof(void*), target.size); };
  if (has(offsetof(klreport_columns, items))) target.item_count = run.items;
  if (has(offsetof(klreport_columns, anomalies))) target.anomaly_count = run.anomalies;
  if (has(offsetof(klreport_columns, texts))) target.text_count = run.text_bytes;
}

}  // namespace

extern "C" int32_t klreport_read_columns(const char* transcript, size_t length, uint32_t flags,
                                         klreport_columns* columns, const klreport_records* records, void* user,
                                         klreport_result* result) {
  if (columns == nullptr || columns->size == 0) {
    klreport::store_refusal(result, KLREPORT_BAD_ARGUMENT, "columns null or of size 0");
    return KLREPORT_BAD_ARGUMENT;
  }
  if (records != nullptr && records->size == 0) {
    klreport::store_refusal(result, KLREPORT_BAD_ARGUMENT, "records size is 0");
    return KLREPORT_BAD_ARGUMENT;
  }
  const bool has_count = inside(offsetof(klreport_columns, count), sizeof columns->count, columns->size);
  columns_run_s run{has_count ? columns : nullptr, columns_of(*columns), 0, 0, 0, 0, records_of(records), user, {}};
  const klreport_records forward = forwarders(run.records, run.columns);
  if (has_count) columns->count = 0;
  const std::int32_t code = klreport_read(transcript, length, flags, &forward, &run, result);
  store_item_counts(*columns, run);
  return code;
}
