// A store in memory for the merge's tests: maps in place of tables, the same
// answers a database gives, and transactions that really roll back.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "history/store.h"

namespace klreport_history_test {

using namespace klreport_history;

// Stands in for the database behind the merge: each table is an ordered map whose tuple key plays
// the part of a primary key, all held in one struct that can be copied whole. The store class
// answers its calls straight from these maps. Beginning a transaction copies the struct aside and
// rolling back copies it back. Range reads and updates rely on the key order of device, then time,
// then ordinal. Inserts never overwrite: they hand back the entry that already holds the key, and
// changing it takes a separate update call.
struct fake_data_s {
  using row_key = std::tuple<std::string, std::int64_t, std::int32_t>;
  using event_key = std::tuple<std::string, std::int64_t, std::int32_t, std::int32_t>;
  std::map<std::int64_t, readout_info_s> readouts;
  std::map<std::int64_t, std::string> transcripts;
  std::map<std::int64_t, std::vector<row_s>> loose;
  std::map<row_key, stored_row_s> rows;
  std::map<event_key, stored_event_s> events;
  // The readout is part of the key, so one row or event can hold a conflict entry for each readout
  // that measured it.
  std::map<std::tuple<std::string, std::int64_t, std::int32_t, std::int32_t, std::int64_t>, conflict_s> conflicts;
  // Keyed by device, time, ordinal and readout: one row can keep a rate from each of several
  // readouts.
  std::map<std::tuple<std::string, std::int64_t, std::int32_t, std::int64_t>, rate_s> rates;
  // Ids start at 1 because find_readout returns 0 for an unknown hash.
  std::int64_t next_id = 1;
};

class fake_store_s : public store_i {
 public:
  fake_data_s data;

  // There is one snapshot, not a stack: a second begin replaces it. Changes go straight into data,
  // which leaves commit nothing to do.
  void begin() override { saved_ = data; }
  void commit() override {}
  // Brings back next_id with the maps, so an id given out inside the transaction is given out
  // again.
  void rollback() override { data = saved_; }

  std::int64_t find_readout(const std::string& hash) override {
    for (const auto& r : data.readouts) {
      if (r.second.hash == hash) return r.first;
    }
    return 0;
  }
  // Counts and the first and last time are not set here; finish_readout adds them under the
  // returned id. Of the rows, only the loose ones are stored.
  std::int64_t add_readout(const readout_s& r, const std::string& order, const std::string& file,
                           const std::string& transcript) override {
    readout_info_s info;
    info.id = data.next_id++;
    info.hash = r.hash;
    info.device = r.device;
    info.serial = r.serial;
    info.serial_valid = r.serial_valid;
    info.firmware = r.firmware;
    info.file = file;
    info.order = order;
    info.code = r.result.code;
    info.salvaged = r.result.salvaged;
    info.message = r.result.message;
    info.loose_rows = static_cast<std::int32_t>(r.loose_rows.size());
    info.anomalies = static_cast<std::int32_t>(r.anomalies.size());
    data.readouts[info.id] = info;
    data.transcripts[info.id] = transcript;
    data.loose[info.id] = r.loose_rows;
    return info.id;
  }
  // The id must come from add_readout, since operator[] would create a new entry for an unknown
  // one.
  void finish_readout(std::int64_t id, const counts_s& counts, std::int64_t first, std::int64_t last) override {
    data.readouts[id].counts = counts;
    data.readouts[id].first_time = first;
    data.readouts[id].last_time = last;
  }
  std::string order_of(std::int64_t readout) override { return data.readouts.at(readout).order; }

  // Both ends of the time range are included. The walk starts at ordinal 0 of `from` and stops at
  // the first key of another device or a later time, so rows come out by time, then ordinal.
  void rows_in(const std::string& device, std::int64_t from, std::int64_t to,
               std::vector<stored_row_s>* rows) override {
    rows->clear();
    for (auto it = data.rows.lower_bound({device, from, 0}); it != data.rows.end(); ++it) {
      if (std::get<0>(it->first) != device || std::get<1>(it->first) > to) break;
      rows->push_back(it->second);
    }
  }
  void insert_rows(const std::string& device, const std::vector<stored_row_s>& rows,
                   std::vector<stored_row_s>* taken) override {
    taken->clear();
    for (const stored_row_s& r : rows) {
      // emplace leaves an existing row untouched; what goes into `taken` is the stored row, not
      // the one offered.
      const auto inserted = data.rows.emplace(fake_data_s::row_key{device, r.row.time, r.row.ordinal}, r);
      if (!inserted.second) taken->push_back(inserted.first->second);
    }
  }
  void update_row(const std::string& device, const stored_row_s& row) override {
    // at() throws when the key is absent, so an update cannot quietly insert a row.
    data.rows.at({device, row.row.time, row.row.ordinal}) = row;
  }
  void set_first(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) override {
    for_range(device, from, to, [readout](stored_row_s& r) { r.first_readout = readout; });
  }
  void set_latest(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) override {
    for_range(device, from, to, [readout](stored_row_s& r) { r.latest_readout = readout; });
  }
  void events_in(const std::string& device, std::int64_t from, std::int64_t to,
                 std::vector<stored_event_s>* events) override {
    events->clear();
    for (auto it = data.events.lower_bound({device, from, 0, 0}); it != data.events.end(); ++it) {
      if (std::get<0>(it->first) != device || std::get<1>(it->first) > to) break;
      events->push_back(it->second);
    }
  }
  void insert_events(const std::string& device, const std::vector<stored_event_s>& events,
                     std::vector<stored_event_s>* taken) override {
    taken->clear();
    for (const stored_event_s& e : events) {
      const auto inserted = data.events.emplace(key_of(device, e.event), e);
      if (!inserted.second) taken->push_back(inserted.first->second);
    }
  }
  void update_event(const std::string& device, const stored_event_s& event) override {
    data.events.at(key_of(device, event.event)) = event;
  }
  void add_conflict(const std::string& device, const conflict_s& c) override {
    // The first entry under a key stays: recording the same readout's conflict again changes
    // nothing.
    data.conflicts.emplace(std::make_tuple(device, c.time, c.kind, c.ordinal, c.readout), c);
  }
  void add_rate(const std::string& device, const row_s& row, std::int64_t readout) override {
    data.rates.emplace(std::make_tuple(device, row.time, row.ordinal, readout), row.rate);
  }

  // An empty device selects every readout. The result is in order of id.
  std::vector<readout_info_s> readouts(const std::string& device) override {
    std::vector<readout_info_s> all;
    for (const auto& r : data.readouts) {
      if (device.empty() || r.second.device == device) all.push_back(r.second);
    }
    return all;
  }
  std::string transcript(std::int64_t readout) override { return data.transcripts.at(readout); }
  // Drops what was merged but keeps the readouts, their transcripts and their loose rows, from
  // which the history can be built again. The counts go back to their defaults.
  void clear_device(const std::string& device) override {
    erase_device(&data.rows, device);
    erase_device(&data.events, device);
    erase_device(&data.conflicts, device);
    erase_device(&data.rates, device);
    for (auto& r : data.readouts) {
      if (r.second.device == device) r.second.counts = counts_s{};
    }
  }
  // Rows and events that name this readout stay as they are; clear_device is what removes them.
  void delete_readout(std::int64_t readout) override {
    data.readouts.erase(readout);
    data.transcripts.erase(readout);
    data.loose.erase(readout);
  }
  std::vector<device_info_s> devices() override { return {}; }
  std::vector<conflict_s> conflicts(const std::string& device, std::int64_t, std::int64_t) override {
    std::vector<conflict_s> all;
    for (const auto& c : data.conflicts) {
      if (std::get<0>(c.first) == device) all.push_back(c.second);
    }
    return all;
  }
  std::vector<row_s> loose_rows(std::int64_t readout) override { return data.loose.at(readout); }

 private:
  static fake_data_s::event_key key_of(const std::string& device, const event_s& e) {
    return {device, e.time, static_cast<std::int32_t>(e.kind), e.ordinal};
  }
  // Includes both ends: lower_bound finds `from` itself and upper_bound the key just past `to`.
  // `from` must not sort after `to`, or the walk could start beyond its end and never meet it.
  template <typename F>
  void for_range(const std::string& device, const row_s& from, const row_s& to, F f) {
    auto it = data.rows.lower_bound({device, from.time, from.ordinal});
    const auto end = data.rows.upper_bound({device, to.time, to.ordinal});
    for (; it != end; ++it) f(it->second);
  }
  // Works for any map whose key starts with the device. erase returns the next iterator, as the
  // erased one can no longer be advanced.
  template <typename M>
  static void erase_device(M* map, const std::string& device) {
    for (auto it = map->begin(); it != map->end();) {
      it = std::get<0>(it->first) == device ? map->erase(it) : std::next(it);
    }
  }
  fake_data_s saved_;
};

}  // namespace klreport_history_test
