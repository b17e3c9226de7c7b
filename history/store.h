// What the merge needs of a store, and what the queries read from one. A
// store keeps devices, readouts (with their transcripts), the merged rows and
// events of each device, the conflicts, the other rates readouts gave a row,
// and each readout's own rows before the first timestamp and anomalies. The
// merge decides; a store only keeps and finds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "history/readout.h"

namespace klreport_history {

// A merged row as stored: the value of its latest readout, the readout that
// first brought it (in the readouts' order, not the order of import) and
// whether readouts disagree on its measurement.
struct stored_row_s {
  row_s row;
  std::int64_t first_readout = 0;
  std::int64_t latest_readout = 0;
  bool conflict = false;
};

struct stored_event_s {
  event_s event;
  std::int64_t first_readout = 0;
  std::int64_t latest_readout = 0;
  bool conflict = false;
};

// A readout's count of what it brought.
struct counts_s {
  std::int64_t rows_new = 0, rows_known = 0, rows_conflicting = 0;
  std::int64_t events_new = 0, events_known = 0, events_conflicting = 0;
};

// A readout as stored, without its transcript.
struct readout_info_s {
  std::int64_t id = 0;
  std::string hash, device, serial, firmware, file, order;
  bool serial_valid = true;
  std::int64_t dump_at = 0, first_time = 0, last_time = 0;  // span of its merged rows
  std::int32_t code = 0, stop = 0, salvaged = 0, salvaged_rows = 0, log_rows = 0, loose_rows = 0, anomalies = 0;
  std::uint32_t line = 0;
  std::string message;
  counts_s counts;
};

// One side of a conflict: the measurement (rows) or value (events) one
// readout gave a key. `kind` is 0 for a row, else an event_E.
struct conflict_s {
  std::int64_t time = 0;
  std::int32_t kind = 0;
  std::int32_t ordinal = 0;
  std::int64_t readout = 0;
  std::uint32_t interval = 0;
  std::uint64_t pulses = 0;  // an event's value
  rate_s rate;
};

struct device_info_s {
  std::string device, serial, firmwares;  // firmwares: distinct, comma-separated
  bool serial_valid = true;
  std::int64_t first_time = 0, last_time = 0, rows = 0, readouts = 0, conflicts = 0;
  std::int64_t gaps = 0;  // rows whose start lies after the end of the row before
};

// Thrown by a store on any database failure; `retry` when the transaction
// lost a deadlock or a serialization conflict and may simply run again.
struct store_error {
  std::string message;
  bool retry = false;
};

class store_i {
 public:
  virtual ~store_i() = default;

  // One transaction per readout; the store holds the write lock from begin().
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;

  // 0 when no readout has this hash.
  virtual std::int64_t find_readout(const std::string& hash) = 0;
  virtual std::int64_t add_readout(const readout_s& readout, const std::string& order, const std::string& file,
                                   const std::string& transcript) = 0;
  virtual void finish_readout(std::int64_t id, const counts_s& counts, std::int64_t first_time,
                              std::int64_t last_time) = 0;
  virtual std::string order_of(std::int64_t readout) = 0;

  // The merged rows of `device` with from <= time <= to, in key order.
  virtual void rows_in(const std::string& device, std::int64_t from, std::int64_t to,
                       std::vector<stored_row_s>* rows) = 0;
  // Inserts rows (in key order) whose keys the store does not hold; a key
  // another importer holds meanwhile is left and its row put in `taken`.
  virtual void insert_rows(const std::string& device, const std::vector<stored_row_s>& rows,
                           std::vector<stored_row_s>* taken) = 0;
  virtual void update_row(const std::string& device, const stored_row_s& row) = 0;
  // Sets the first or the latest readout of every stored row whose key lies
  // in [from, to]: a run of rows one readout brought again unchanged.
  virtual void set_first(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) = 0;
  virtual void set_latest(const std::string& device, const row_s& from, const row_s& to, std::int64_t readout) = 0;
  virtual void events_in(const std::string& device, std::int64_t from, std::int64_t to,
                         std::vector<stored_event_s>* events) = 0;
  virtual void insert_events(const std::string& device, const std::vector<stored_event_s>& events,
                             std::vector<stored_event_s>* taken) = 0;
  virtual void update_event(const std::string& device, const stored_event_s& event) = 0;
  // Kept once per (key, readout).
  virtual void add_conflict(const std::string& device, const conflict_s& conflict) = 0;
  // A rate of `readout` for the row `row` other than the one the row shows.
  virtual void add_rate(const std::string& device, const row_s& row, std::int64_t readout) = 0;

  // Forgetting: the readouts of a device, a readout's transcript, and
  // clearing what the device's readouts brought (rows, events, conflicts,
  // rates, and the counts of the readouts) or one readout altogether.
  virtual std::vector<readout_info_s> readouts(const std::string& device) = 0;
  virtual std::string transcript(std::int64_t readout) = 0;
  virtual void clear_device(const std::string& device) = 0;
  virtual void delete_readout(std::int64_t readout) = 0;

  // Queries.
  virtual std::vector<device_info_s> devices() = 0;
  virtual std::vector<conflict_s> conflicts(const std::string& device, std::int64_t from, std::int64_t to) = 0;
  virtual std::vector<row_s> loose_rows(std::int64_t readout) = 0;
};

}  // namespace klreport_history
