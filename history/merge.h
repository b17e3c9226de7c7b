// The merge of readouts into one history per device, over any store: a row
// is known by (device, end time, ordinal) and kept once; the same key with
// another measurement is a conflict, recorded with both readouts; the value
// shown is that of the latest readout in the readouts' own order, so that
// any order of import gives the same history.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/readout.h"
#include "history/store.h"

namespace klreport_history {

struct import_s {
  std::string hash;
  std::string device;
  std::int64_t readout = 0;
  bool already = false;  // this transcript was imported before: nothing added
  // Nothing of a readout in it (no serial number, no row): not stored, so
  // that a stray file makes no device of its own.
  bool empty = false;
  counts_s counts;
  klreport_result result{};
  std::vector<conflict_s> conflicts;  // the first few of this readout: the other readout's side
  std::int64_t conflict_count = 0;
};

// Imports one transcript: its bytes, the file it came from (for the
// listing), decoded with salvage or not. Runs again after a deadlock or a
// serialization failure; throws store_error on any other.
import_s import_transcript(store_i& store, const std::string& transcript, const std::string& file, bool salvage);

// Takes the readout with this hash out again and rebuilds its device's rows
// and events from the readouts that remain. False when no readout has it.
bool forget_readout(store_i& store, const std::string& hash);

}  // namespace klreport_history
