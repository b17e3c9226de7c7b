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

void on_device(void* user, std::int32_t field, const char* text, std::size_t length) {
  run_of(user).records.device(run_of(user).user, field, text, length);
}
void on_bad_data(void* user, std::int32_t kind, std::uint8_t value) {
  run_of(user).records.bad_data(run_of(user).user, kind, value);
}
void on_valid_bytes(void* user, std::uint16_t count) { run_of(user).records.valid_bytes(run_of(user).user, count); }
void on_interval_changed(void* user, std::uint32_t seconds) {
  run_of(user).records.interval_changed(run_of(user).user, seconds);
}
void on_new_timestamp(void* user, std::int64_t time) { run_of(user).records.new_timestamp(run_of(user).user, time); }
void on_oob_interval(void* user, std::int64_t time, std::uint32_t seconds) {
  run_of(user).records.oob_interval(run_of(user).user, time, seconds);
}
void on_dose_rate_overflow(void* user) { run_of(user).records.dose_rate_overflow(run_of(user).user); }
void on_dose_alarm(void* user) { run_of(user).records.dose_alarm(run_of(user).user); }
void on_dose_rate_alarm(void* user) { run_of(user).records.dose_rate_alarm(run_of(user).user); }
void on_cds_changed(void* user, std::uint8_t cds) { run_of(user).records.cds_changed(run_of(user).user, cds); }
void on_anomaly(void* user, const klreport_anomaly* anomaly) {
  run_of(user).records.anomaly(run_of(user).user, anomaly);
}

// The forwarder of each callback the caller gave.
template <typename F>
void forward_if_given(F& forwarder, F given, F ours) {
  forwarder = given != nullptr ? ours : nullptr;
}

klreport_records forwarders(const klreport_records& given) {
  klreport_records f{};
  f.size = sizeof f;
  f.row = on_row;
  forward_if_given(f.device, given.device, on_device);
  forward_if_given(f.bad_data, given.bad_data, on_bad_data);
  forward_if_given(f.valid_bytes, given.valid_bytes, on_valid_bytes);
  forward_if_given(f.interval_changed, given.interval_changed, on_interval_changed);
  forward_if_given(f.new_timestamp, given.new_timestamp, on_new_timestamp);
  forward_if_given(f.oob_interval, given.oob_interval, on_oob_interval);
  forward_if_given(f.dose_rate_overflow, given.dose_rate_overflow, on_dose_rate_overflow);
  forward_if_given(f.dose_alarm, given.dose_alarm, on_dose_alarm);
  forward_if_given(f.dose_rate_alarm, given.dose_rate_alarm, on_dose_rate_alarm);
  forward_if_given(f.cds_changed, given.cds_changed, on_cds_changed);
  forward_if_given(f.anomaly, given.anomaly, on_anomaly);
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
  columns_run_s run{has_count ? columns : nullptr, columns_of(*columns), 0, records_of(records), user, {}};
  const klreport_records forward = forwarders(run.records);
  if (has_count) columns->count = 0;
  return klreport_read(transcript, length, flags, &forward, &run, result);
}
