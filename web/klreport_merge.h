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
// A buffer for the name of the next readout merged (its file's name, an
// 8-bit text of `length` bytes), which the caller fills.
char* klw_merge_name(std::size_t length);
// Merges the `length` bytes at `transcript` (the input buffer) as one
// readout, under the name last put in klw_merge_name: its id, the same id
// again for a transcript merged before, or 0 when it holds nothing of a
// readout (no serial number and no row).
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
// The library's summary, SVG plot or HTML page (a klreport_format) of the
// timeline of `device` (an index into the last klw_merge_timeline's
// devices), into the output buffer that klw_output reads, as the command's
// --timeline makes it: the readouts named by their names (else their short
// hashes). Returns the klreport_code; KLREPORT_BAD_ARGUMENT for a device
// that is not there.
std::int32_t klw_merge_report(std::uint32_t device, std::int32_t format);

}  // extern "C"
