// The page's side of the C interface, compiled into the WebAssembly module.
//
// JavaScript hands the transcript as bytes: it asks for an input buffer of
// the transcript's size, copies the bytes of the dropped file into it and
// starts a run. A report run collects what the sink delivers into one output
// buffer; a record run collects the rows as columns (one array per field, so
// that JavaScript can view each as a typed array) and everything else as a
// list of fixed-size items, with the device texts in a byte pool. All of it
// stays valid until the next run; web/api.js copies it out.
#include "web/klreport_web.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string g_input;
std::string g_output;
klreport_result g_result;

void collect(void* /*user*/, const char* text, std::size_t length) { g_output.append(text, length); }

// The row columns of a record run. Times and pulse counts are doubles: a
// JavaScript number holds every value of a real log exactly (below 2^53).
struct row_columns_s {
  std::vector<double> time;
  std::vector<double> pulses;
  std::vector<std::uint32_t> interval;
  std::vector<float> usv_h;
  std::vector<std::uint8_t> has_rate;
  std::vector<std::uint8_t> cds;

  void clear() {
    time.clear();
    pulses.clear();
    interval.clear();
    usv_h.clear();
    has_rate.clear();
    cds.clear();
  }
};

// Every item of a record run that is not a row, in the order of the log.
enum item_kind_E : std::uint32_t {
  kDevice = 1,           // a: field, b: offset of the text in the pool, c: its length
  kBadData = 2,          // a: kind, b: value
  kValidBytes = 3,       // a: count
  kIntervalChanged = 4,  // a: seconds
  kNewTimestamp = 5,     // time
  kOobInterval = 6,      // time, a: seconds
  kDoseRateOverflow = 7,
  kDoseAlarm = 8,
  kDoseRateAlarm = 9,
  kCdsChanged = 10,  // a: set
  kAnomaly = 11,     // time, a: kind, b and c: seconds (low and high half)
};

// 32 bytes: `row` is the number of rows before the item, which places it
// among the rows.
struct item_s {
  std::uint32_t kind;
  std::uint32_t row;
  double time;
  std::uint32_t a;
  std::uint32_t b;
  std::uint32_t c;
  std::uint32_t unused;
};
static_assert(sizeof(item_s) == 32 && offsetof(item_s, time) == 8 && offsetof(item_s, c) == 24,
              "the item layout web/api.js reads");
// The fields of the result web/api.js reads.
static_assert(offsetof(klreport_result, code) == 4 && offsetof(klreport_result, rows) == 8 &&
                  offsetof(klreport_result, interval) == 12 && offsetof(klreport_result, line) == 16 &&
                  offsetof(klreport_result, cut) == 20 && offsetof(klreport_result, message) == 24,
              "the result layout web/api.js reads");
static_assert(offsetof(klreport_result, salvaged) == 280 && offsetof(klreport_result, salvaged_rows) == 284 &&
                  offsetof(klreport_result, stop) == 288 && offsetof(klreport_result, cut_line) == 292 &&
                  offsetof(klreport_result, clock_backwards) == 296 && offsetof(klreport_result, clock_unset) == 300 &&
                  offsetof(klreport_result, first_clock_backwards) == 304 &&
                  offsetof(klreport_result, first_clock_unset) == 328 && offsetof(klreport_result, log_rows) == 352 &&
                  offsetof(klreport_result, first_time) == 360 && offsetof(klreport_result, last_time) == 368 &&
                  offsetof(klreport_result, serial) == 376 && KLREPORT_SERIAL_CAPACITY == 32,
              "the result layout web/api.js reads");
static_assert(sizeof(klreport_anomaly) == 24 && offsetof(klreport_anomaly, time) == 8 &&
                  offsetof(klreport_anomaly, seconds) == 16,
              "the anomaly layout web/api.js reads");

row_columns_s g_rows;
std::vector<item_s> g_items;
std::string g_pool;

void add_item(std::uint32_t kind, double time = 0, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
  g_items.push_back(item_s{kind, static_cast<std::uint32_t>(g_rows.time.size()), time, a, b, c, 0});
}

void on_device(void* /*user*/, std::int32_t field, const char* text, std::size_t length) {
  add_item(kDevice, 0, static_cast<std::uint32_t>(field), static_cast<std::uint32_t>(g_pool.size()),
           static_cast<std::uint32_t>(length));
  g_pool.append(text, length);
}

void on_anomaly(void* /*user*/, const klreport_anomaly* anomaly) {
  const auto seconds = static_cast<std::uint64_t>(anomaly->seconds);
  add_item(kAnomaly, static_cast<double>(anomaly->time), static_cast<std::uint32_t>(anomaly->kind),
           static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(seconds >> 32));
}

void on_row(void* /*user*/, const klreport_row* row) {
  g_rows.time.push_back(static_cast<double>(row->time));
  g_rows.pulses.push_back(static_cast<double>(row->pulses));
  g_rows.interval.push_back(row->interval);
  g_rows.usv_h.push_back(row->usv_h);
  g_rows.has_rate.push_back(row->has_rate != 0 ? 1 : 0);
  g_rows.cds.push_back(row->cds);
}

klreport_records collectors() {
  klreport_records r{};
  r.size = sizeof r;
  r.device = on_device;
  r.bad_data = [](void*, std::int32_t kind, std::uint8_t value) {
    add_item(kBadData, 0, static_cast<std::uint32_t>(kind), value);
  };
  r.valid_bytes = [](void*, std::uint16_t count) { add_item(kValidBytes, 0, count); };
  r.row = on_row;
  r.interval_changed = [](void*, std::uint32_t seconds) { add_item(kIntervalChanged, 0, seconds); };
  r.new_timestamp = [](void*, std::int64_t time) { add_item(kNewTimestamp, static_cast<double>(time)); };
  r.oob_interval = [](void*, std::int64_t time, std::uint32_t seconds) {
    add_item(kOobInterval, static_cast<double>(time), seconds);
  };
  r.dose_rate_overflow = [](void*) { add_item(kDoseRateOverflow); };
  r.dose_alarm = [](void*) { add_item(kDoseAlarm); };
  r.dose_rate_alarm = [](void*) { add_item(kDoseRateAlarm); };
  r.cds_changed = [](void*, std::uint8_t cds) { add_item(kCdsChanged, 0, cds); };
  r.anomaly = on_anomaly;
  return r;
}

void reset_result() {
  g_result = klreport_result{};
  g_result.size = sizeof g_result;
}

}  // namespace

namespace klreport_web {

klreport_result* begin_report() {
  g_output.clear();
  reset_result();
  return &g_result;
}

void output_sink(void* user, const char* text, std::size_t length) { collect(user, text, length); }

}  // namespace klreport_web

extern "C" {

char* klw_input(std::size_t length) {
  g_input.resize(length);
  return g_input.data();
}

std::int32_t klw_report(std::size_t length, std::int32_t format, std::uint32_t flags) {
  g_output.clear();
  reset_result();
  return klreport_report(g_input.data(), length, format, flags, collect, nullptr, &g_result);
}

std::int32_t klw_read(std::size_t length) {
  g_rows.clear();
  g_items.clear();
  g_pool.clear();
  reset_result();
  const klreport_records records = collectors();
  return klreport_read(g_input.data(), length, 0, &records, nullptr, &g_result);
}

const char* klw_output() { return g_output.data(); }
std::size_t klw_output_length() { return g_output.size(); }

const klreport_result* klw_result() { return &g_result; }

std::size_t klw_row_count() { return g_rows.time.size(); }
const double* klw_row_time() { return g_rows.time.data(); }
const double* klw_row_pulses() { return g_rows.pulses.data(); }
const std::uint32_t* klw_row_interval() { return g_rows.interval.data(); }
const float* klw_row_usv_h() { return g_rows.usv_h.data(); }
const std::uint8_t* klw_row_has_rate() { return g_rows.has_rate.data(); }
const std::uint8_t* klw_row_cds() { return g_rows.cds.data(); }

std::size_t klw_item_count() { return g_items.size(); }
const void* klw_items() { return g_items.data(); }
const char* klw_pool() { return g_pool.data(); }

const char* klw_version() { return klreport_version(); }

}  // extern "C"
