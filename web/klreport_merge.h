// The merge of several readouts in the module: the page hands each dropped
// transcript through the input buffer (klw_input), the history's merge keeps
// one row per logged interval of each device, in memory, and the timeline
// comes back as fixed-size records that web/api.js reads in place.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Forgets every readout merged so far.
void klw_merge_clear();
// Merges the `length` bytes at `transcript` (the input buffer) as one
// readout: its id, the same id again for a transcript merged before, or 0
// when it holds nothing of a readout (no serial number and no row).
std::int32_t klw_merge_add(const char* transcript, std::size_t length);

// Where the timeline's tables lie, each a count and its first record
// (klreport_merge.cpp gives their layouts); `pool` holds the device names.
struct klw_merged {
  std::uint32_t devices;
  const void* device_at;
  std::uint32_t readouts;
  const void* readout_at;
  std::uint32_t rows;
  const void* row_at;
  std::uint32_t conflicts;
  const void* conflict_at;
  const char* pool;
};
// The merged timeline of every device, valid until the next merge call.
const klw_merged* klw_merge_timeline();

}  // extern "C"
