// The history's store in the module's memory: the readouts dropped on the
// page, merged by the same code the command's database stores run, kept in
// ordered maps for as long as the page keeps them. A readout is merged in one
// step that nothing can interrupt (no other importer, no I/O), so a
// transaction has nothing to guard: begin, commit and rollback do nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "history/store.h"

namespace klreport_web {

class memory_store_s : public klreport_history::store_i {
 public:
  using row_key_t = std::tuple<std::string, std::int64_t, std::int32_t>;
  using event_key_t = std::tuple<std::string, std::int64_t, std::int32_t, std::int32_t>;
  using side_key_t = std::tuple<std::string, std::int64_t, std::int32_t, std::int32_t, std::int64_t>;

  void begin() override {}
  void commit() override {}
  void rollback() override {}

  std::int64_t find_readout(const std::string& hash) override;
  std::int64_t add_readout(const klreport_history::readout_s& readout, const std::string& order,
                           const std::string& file, const std::string& transcript) override;
  void finish_readout(std::int64_t id, const klreport_history::counts_s& counts, std::int64_t first_time,
                      std::int64_t last_time) override;
  std::string order_of(std::int64_t readout) override { return readouts_.at(readout).order; }

  void rows_in(const std::string& device, std::int64_t from, std::int64_t to,
               std::vector<klreport_history::stored_row_s>* rows) override;
  void insert_rows(const std::string& device, const std::vector<klreport_history::stored_row_s>& rows,
                   std::vector<klreport_history::stored_row_s>* taken) override;
  void update_row(const std::string& device, const klreport_history::stored_row_s& row) override;
  void set_first(const std::string& device, const klreport_history::row_s& from, const klreport_history::row_s& to,
                 std::int64_t readout) override;
  void set_latest(const std::string& device, const klreport_history::row_s& from, const klreport_history::row_s& to,
                  std::int64_t readout) override;
  void events_in(const std::string& device, std::int64_t from, std::int64_t to,
                 std::vector<klreport_history::stored_event_s>* events) override;
  void insert_events(const std::string& device, const std::vector<klreport_history::stored_event_s>& events,
                     std::vector<klreport_history::stored_event_s>* taken) override;
  void update_event(const std::string& device, const klreport_history::stored_event_s& event) override;
  void add_conflict(const std::string& device, const klreport_history::conflict_s& conflict) override;
  void add_rate(const std::string& device, const klreport_history::row_s& row, std::int64_t readout) override;

  std::vector<klreport_history::readout_info_s> readouts(const std::string& device) override;
  std::string transcript(std::int64_t readout) override { return transcripts_.at(readout); }
  void clear_device(const std::string& device) override;
  void delete_readout(std::int64_t readout) override;

  // The devices by name, each with its firmwares, readouts, rows,
  // conflicting rows and gaps, as the command lists them.
  std::vector<klreport_history::device_info_s> devices() override;
  // Both sides of each conflict of `device` with from <= time <= to, in key
  // order, the readouts of one key together.
  std::vector<klreport_history::conflict_s> conflicts(const std::string& device, std::int64_t from,
                                                      std::int64_t to) override;
  std::vector<klreport_history::row_s> loose_rows(std::int64_t readout) override { return loose_.at(readout); }

  // Forgets everything: the page's readouts were closed.
  void clear();

 private:
  template <typename F>
  void for_range(const std::string& device, const klreport_history::row_s& from, const klreport_history::row_s& to,
                 F f);

  std::map<std::int64_t, klreport_history::readout_info_s> readouts_;
  std::map<std::int64_t, std::string> transcripts_;
  std::map<std::int64_t, std::vector<klreport_history::row_s>> loose_;
  std::map<row_key_t, klreport_history::stored_row_s> rows_;
  std::map<event_key_t, klreport_history::stored_event_s> events_;
  std::map<side_key_t, klreport_history::conflict_s> conflicts_;
  std::map<side_key_t, klreport_history::rate_s> rates_;
  std::int64_t next_id_ = 1;
};

}  // namespace klreport_web
