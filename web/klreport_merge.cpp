// The merged timeline as the page draws it: per device its rows in key
// order, each with the readout that first brought it, the readout whose
// value it shows and whether readouts disagree on it; per readout its span
// of merged rows and what it brought (new, known, conflicting rows), so that
// the page finds the readouts that hold a row from the spans, as the
// history's queries do; and both sides of every row conflict.
#include "web/klreport_merge.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "history/merge.h"
#include "history/timeline_source.h"
#include "web/klreport_web.h"
#include "web/memory_store.h"

namespace {

using namespace klreport_history;

struct device_record_s {
  std::uint32_t name_at, name_length;  // in the pool
  std::uint32_t serial_valid;
  std::uint32_t first_row, rows;  // the device's rows: rows [first_row, first_row + rows)
  std::uint32_t conflicting_rows;
};

// `first_time` and `last_time` are the span of the readout's rows after its
// first timestamp; a readout without such rows has none (rows 0 in all
// three counts).
struct readout_record_s {
  std::uint32_t id, device;
  double first_time, last_time;
  std::int32_t code;
  std::uint32_t rows_new, rows_known, rows_conflicting;
  std::uint32_t salvaged, log_rows;
};

// Times and pulse counts are doubles, exact below 2^53 as the record run's.
struct row_record_s {
  double time, pulses;
  std::uint32_t interval;
  std::int32_t ordinal;
  float usv_h;
  std::uint32_t first_readout, latest_readout;
  std::uint8_t has_rate, cds, conflict, unused;
  std::uint32_t device;
};

// One readout's side of a row conflict: the measurement it gave the key.
struct conflict_record_s {
  double time, pulses;
  std::uint32_t device;
  std::int32_t ordinal;
  std::uint32_t readout, interval;
};

#ifdef __EMSCRIPTEN__
static_assert(sizeof(device_record_s) == 24 && sizeof(readout_record_s) == 48 && sizeof(row_record_s) == 48 &&
                  sizeof(conflict_record_s) == 32 && sizeof(klw_merged) == 36 &&
                  offsetof(row_record_s, has_rate) == 36 && offsetof(row_record_s, device) == 40 &&
                  offsetof(readout_record_s, log_rows) == 44 && offsetof(conflict_record_s, interval) == 28,
              "the record layouts web/api.js reads");
#endif

constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();

klreport_web::memory_store_s g_store;
std::string g_name;                         // of the next readout merged
std::vector<device_info_s> g_device_infos;  // the last timeline's devices
std::vector<device_record_s> g_devices;
std::vector<readout_record_s> g_readouts;
std::vector<row_record_s> g_rows;
std::vector<conflict_record_s> g_conflicts;
std::string g_pool;
klw_merged g_merged;

template <typename T>
std::uint32_t u32(T n) {
  return static_cast<std::uint32_t>(n);
}

row_record_s row_record(const stored_row_s& s, std::uint32_t device) {
  const row_s& r = s.row;
  return row_record_s{static_cast<double>(r.time),
                      static_cast<double>(r.pulses),
                      r.interval,
                      r.ordinal,
                      r.rate.usv_h,
                      u32(s.first_readout),
                      u32(s.latest_readout),
                      static_cast<std::uint8_t>(r.rate.has_rate ? 1 : 0),
                      r.rate.cds,
                      static_cast<std::uint8_t>(s.conflict ? 1 : 0),
                      0,
                      device};
}

void add_device(const device_info_s& d, std::uint32_t index) {
  device_record_s record{
      u32((g_pool.size())), u32((d.device.size())), d.serial_valid ? 1u : 0u, u32((g_rows.size())), 0, 0};
  g_pool += d.device;
  std::vector<stored_row_s> rows;
  g_store.rows_in(d.device, kEarliest, kLatest, &rows);
  for (const stored_row_s& s : rows) {
    g_rows.push_back(row_record(s, index));
    record.conflicting_rows += s.conflict ? 1 : 0;
  }
  record.rows = u32((rows.size()));
  g_devices.push_back(record);
  for (const conflict_s& c : g_store.conflicts(d.device, kEarliest, kLatest)) {
    if (c.kind != 0) continue;
    g_conflicts.push_back(conflict_record_s{static_cast<double>(c.time), static_cast<double>(c.pulses), index,
                                            c.ordinal, u32(c.readout), c.interval});
  }
  for (const readout_info_s& r : g_store.readouts(d.device)) {
    const counts_s& n = r.counts;
    g_readouts.push_back(readout_record_s{u32(r.id), index, static_cast<double>(r.first_time),
                                          static_cast<double>(r.last_time), r.code, u32(n.rows_new), u32(n.rows_known),
                                          u32(n.rows_conflicting), u32(r.salvaged), u32(r.log_rows)});
  }
}

// The readouts' names as the page names them: what the viewer called
// each (its file's name), else the short hash the command names it by.
std::vector<std::string> readout_names(const std::string& device) {
  std::vector<std::string> names;
  for (const readout_info_s& r : g_store.readouts(device))
    names.push_back(r.file.empty() ? r.hash.substr(0, 12) : r.file);
  return names;
}

}  // namespace

extern "C" {

void klw_merge_clear() {
  g_store.clear();
  g_devices.clear();
  g_readouts.clear();
  g_rows.clear();
  g_conflicts.clear();
  g_pool.clear();
  g_device_infos.clear();
  g_name.clear();
}

char* klw_merge_name(std::size_t length) {
  g_name.resize(length);
  return &g_name[0];
}

std::int32_t klw_merge_add(const char* transcript, std::size_t length) {
  const import_s imported = import_transcript(g_store, std::string(transcript, length), g_name, false);
  g_name.clear();
  return imported.empty ? 0 : static_cast<std::int32_t>(imported.readout);
}

const klw_merged* klw_merge_timeline() {
  g_devices.clear();
  g_readouts.clear();
  g_rows.clear();
  g_conflicts.clear();
  g_pool.clear();
  g_device_infos = g_store.devices();
  std::uint32_t index = 0;
  for (const device_info_s& d : g_device_infos) add_device(d, index++);
  g_merged = klw_merged{u32((g_devices.size())),   g_devices.data(),     u32((g_readouts.size())),
                        g_readouts.data(),         u32((g_rows.size())), g_rows.data(),
                        u32((g_conflicts.size())), g_conflicts.data(),   g_pool.data()};
  return &g_merged;
}

std::int32_t klw_merge_report(std::uint32_t device, std::int32_t format) {
  klreport_result* result = klreport_web::begin_report();
  if (device >= g_device_infos.size()) return result->code = KLREPORT_BAD_ARGUMENT;
  const device_info_s& d = g_device_infos[device];
  std::vector<stored_row_s> rows;
  std::vector<stored_event_s> events;
  g_store.rows_in(d.device, kEarliest, kLatest, &rows);
  g_store.events_in(d.device, kEarliest, kLatest, &events);
  timeline_s t;
  t.serial = d.serial.empty() ? d.device : d.serial;
  t.firmwares = d.firmwares;
  t.rows = &rows;
  t.events = &events;
  t.readout_names = readout_names(d.device);
  return timeline_report(t, format, klreport_web::output_sink, nullptr, result);
}

}  // extern "C"
