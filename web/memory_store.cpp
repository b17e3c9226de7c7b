/*
 * Keeps each readout's summary, transcript and loose rows under a numeric id, and the merged rows,
 * events, conflicts and rates in maps whose keys start with device and time. Because of that key
 * order, a device's time span is one contiguous run of entries, bounded by lower_bound and
 * upper_bound. A readout's id comes from add_readout, and finish_readout needs that id to complete
 * the summary. Inserts do not overwrite: they hand back what already holds the key, and a change
 * goes through the update and set methods.
 */
#include "web/memory_store.h"

#include <limits>
#include <utility>

namespace klreport_web {

using namespace klreport_history;

namespace {

// Largest values for the trailing key fields, so that an upper_bound built from them lands after
// the entries at the time `to`.
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
constexpr std::int32_t kLastKind = std::numeric_limits<std::int32_t>::max();

// The identity of an event: two that agree in device, time, kind and ordinal share one slot,
// whatever else differs between them.
memory_store_s::event_key_t key_of(const std::string& device, const event_s& e) {
  return {device, e.time, static_cast<std::int32_t>(e.kind), e.ordinal};
}

// Works on any of the maps because the device is the first field of each key tuple. The iterator
// is replaced by what erase returns, as the erased one is no longer valid to advance.
template <typename M>
void erase_device(M* map, const std::string& device) {
  for (auto it = map->begin(); it != map->end();)
    it = std::get<0>(it->first) == device ? map->erase(it) : std::next(it);
}

void add_firmware(device_info_s* d, const std::string& firmware) {
  // Commas around both sides make the match cover whole entries: with "1.10" listed, "1.1" is
  // still added, since ",1.10," does not contain ",1.1,".
  if (("," + d->firmwares + ",").find("," + firmware + ",") != std::string::npos) return;
  d->firmwares += (d->firmwares.empty() ? "" : ",") + firmware;
}

}  // namespace

std::int64_t memory_store_s::find_readout(const std::string& hash) {
  for (const auto& r : readouts_) {
    if (r.second.hash == hash) return r.first;
  }
  // Zero can mean "not found" because ids start at 1.
  return 0;
}

// The merge counts and the first and last time are not set here; they stay at their defaults until
// finish_readout.
std::int64_t memory_store_s::add_readout(const readout_s& r, const std::string& order, const std::string& file,
                                         const std::string& transcript) {
  readout_info_s info;
  info.id = next_id_++;
  info.hash = r.hash;
  info.device = r.device;
  info.serial = r.serial;
  info.serial_valid = r.serial_valid;
  info.firmware = r.firmware;
  info.file = file;
  info.order = order;
  info.dump_at = r.dump_at;
  info.code = r.result.code;
  info.stop = r.result.stop;
  info.salvaged = r.result.salvaged;
  info.salvaged_rows = r.result.salvaged_rows;
  info.line = r.result.line;
  info.message = r.result.message;
  info.log_rows = r.result.log_rows;
  info.loose_rows = static_cast<std::int32_t>(r.loose_rows.size());
  info.anomalies = static_cast<std::int32_t>(r.anomalies.size());
  readouts_[info.id] = info;
  transcripts_[info.id] = transcript;
  loose_[info.id] = r.loose_rows;
  return info.id;
}

void memory_store_s::finish_readout(std::int64_t id, const counts_s& counts, std::int64_t first, std::int64_t last) {
  // An id that add_readout did not return, or one since deleted, makes `at` throw
  // std::out_of_range.
  readout_info_s& info = readouts_.at(id);
  info.counts = counts;
  info.first_time = first;
  info.last_time = last;
}

void memory_store_s::rows_in(const std::string& device, std::int64_t from, std::int64_t to,
                             std::vector<stored_row_s>* rows) {
  rows->clear();
  // Both ends are inclusive: the extreme ordinals take in every row that shares the time `from` or
  // `to`.
  const auto end = rows_.upper_bound({device, to, std::numeric_limits<std::int32_t>::max()});
  for (auto it = rows_.lower_bound({device, from, std::numeric_limits<std::int32_t>::min()}); it != end; ++it) {
    rows->push_back(it->second);
  }
}

void memory_store_s::insert_rows(const std::string& device, const std::vector<stored_row_s>& rows,
                                 std::vector<stored_row_s>* taken) {
  taken->clear();
  for (const stored_row_s& r : rows) {
    const auto inserted = rows_.emplace(row_key_t{device, r.row.time, r.row.ordinal}, r);
    // Reports the stored row, not the rejected one, so the caller can compare the two. A key
    // repeated within `rows` is reported as well.
    if (!inserted.second) taken->push_back(inserted.first->second);
  }
}

void memory_store_s::update_row(const std::string& device, const stored_row_s& row) {
  rows_.at({device, row.row.time, row.row.ordinal}) = row;
}

// Covers the rows from `from` to `to`, both included, by time and then ordinal. `to` must not sort
// before `from`, or the loop would start beyond its end and miss it. `f` gets the stored row
// itself and must leave time and ordinal alone, as they are also in the key.
template <typename F>
void memory_store_s::for_range(const std::string& device, const row_s& from, const row_s& to, F f) {
  const auto end = rows_.upper_bound({device, to.time, to.ordinal});
  for (auto it = rows_.lower_bound({device, from.time, from.ordinal}); it != end; ++it) f(it->second);
}

void memory_store_s::set_first(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) {
  for_range(device, from, to, [readout](stored_row_s& r) { r.first_readout = readout; });
}

void memory_store_s::set_latest(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) {
  for_range(device, from, to, [readout](stored_row_s& r) { r.latest_readout = readout; });
}

void memory_store_s::events_in(const std::string& device, std::int64_t from, std::int64_t to,
                               std::vector<stored_event_s>* events) {
  events->clear();
  const auto end = events_.upper_bound({device, to, kLastKind, std::numeric_limits<std::int32_t>::max()});
  // Starting at kind 0 and ordinal 0 relies on neither being negative.
  for (auto it = events_.lower_bound({device, from, 0, 0}); it != end; ++it) events->push_back(it->second);
}

void memory_store_s::insert_events(const std::string& device, const std::vector<stored_event_s>& events,
                                   std::vector<stored_event_s>* taken) {
  taken->clear();
  for (const stored_event_s& e : events) {
    const auto inserted = events_.emplace(key_of(device, e.event), e);
    if (!inserted.second) taken->push_back(inserted.first->second);
  }
}

void memory_store_s::update_event(const std::string& device, const stored_event_s& event) {
  events_.at(key_of(device, event.event)) = event;
}

void memory_store_s::add_conflict(const std::string& device, const conflict_s& c) {
  // The readout is part of the key, so the sides of one conflict lie next to each other. Adding
  // the same side twice keeps the first.
  conflicts_.emplace(side_key_t{device, c.time, c.kind, c.ordinal, c.readout}, c);
}

void memory_store_s::add_rate(const std::string& device, const row_s& row, std::int64_t readout) {
  // Rows have no kind, so that field is a constant 0; rates have their own map and cannot collide
  // with conflicts.
  rates_.emplace(side_key_t{device, row.time, 0, row.ordinal, readout}, row.rate);
}

std::vector<readout_info_s> memory_store_s::readouts(const std::string& device) {
  std::vector<readout_info_s> all;
  for (const auto& r : readouts_) {
    // An empty device name selects the readouts of all devices; either way they come in id order.
    if (device.empty() || r.second.device == device) all.push_back(r.second);
  }
  return all;
}

void memory_store_s::clear_device(const std::string& device) {
  erase_device(&rows_, device);
  erase_device(&events_, device);
  erase_device(&conflicts_, device);
  erase_device(&rates_, device);
  for (auto& r : readouts_) {
    // The summaries, transcripts and loose rows stay; only the counts are reset, since the merged
    // data they described is gone.
    if (r.second.device == device) r.second.counts = counts_s{};
  }
}

// Leaves the merged rows and events in place, along with any readout ids recorded in them. An
// unknown id is ignored.
void memory_store_s::delete_readout(std::int64_t readout) {
  readouts_.erase(readout);
  transcripts_.erase(readout);
  loose_.erase(readout);
}

std::vector<device_info_s> memory_store_s::devices() {
  std::map<std::string, device_info_s> by_name;
  for (const auto& r : readouts_) {
    device_info_s& d = by_name[r.second.device];
    d.device = r.second.device;
    // Readouts are visited by ascending id, so the serial of the one added last wins, while
    // firmwares accumulate.
    d.serial = r.second.serial;
    d.serial_valid = r.second.serial_valid;
    add_firmware(&d, r.second.firmware);
    ++d.readouts;
  }
  // The rows counted where they lie, each device's in key order.
  const stored_row_s* previous = nullptr;
  for (const auto& entry : rows_) {
    device_info_s& d = by_name[std::get<0>(entry.first)];
    const row_s& r = entry.second.row;
    // Rows of one device are adjacent in the map, so a zero count marks its first row. Dropping
    // `previous` there keeps a gap from being counted between two devices.
    if (d.rows++ == 0) {
      d.first_time = r.time;
      previous = nullptr;
    }
    d.last_time = r.time;
    d.conflicts += entry.second.conflict ? 1 : 0;
    // A row reaches back over its interval, and a gap is counted when that start lies after the
    // previous row. With a previous time of 600 and an interval of 60, a row at 660 gives 600 and
    // no gap, while one at 720 gives 660 and a gap.
    if (previous && r.time - static_cast<std::int64_t>(r.interval) > previous->row.time) ++d.gaps;
    previous = &entry.second;
  }
  std::vector<device_info_s> all;
  for (auto& entry : by_name) all.push_back(std::move(entry.second));
  return all;
}

std::vector<conflict_s> memory_store_s::conflicts(const std::string& device, std::int64_t from, std::int64_t to) {
  std::vector<conflict_s> all;
  const auto end = conflicts_.upper_bound({device, to, kLastKind, 0, kLatest});
  for (auto it = conflicts_.lower_bound({device, from, 0, 0, 0}); it != end; ++it) all.push_back(it->second);
  return all;
}

// Also sets the next id back to 1, so ids held from before may later name other readouts.
void memory_store_s::clear() { *this = memory_store_s{}; }

}  // namespace klreport_web
