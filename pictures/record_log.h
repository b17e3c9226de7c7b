// The items of a log as the pictures draw them, decoded once.
//
// A picture needs the whole log before it draws its first row, and the page
// goes over the rows again for its data, its means, its events and its table.
// Decoding the transcript each time costs far more than writing the items
// down: the first run over the records (the plot's scan) writes each item
// into a fixed-size log, and every later run replays that log. The log keeps
// the items the pictures draw: every kind but the device texts and the
// valid-byte counts, which only the scan uses.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "pictures/record_run.h"
#include "report/run_state.h"

namespace klreport {

// The most bytes one byte of the detector's log can take here: a row of two
// bytes is 34 bytes of the log, and a clock anomaly before it 25 more. So a
// whole memory image fits, with room for the bad-data items of the device
// information.
constexpr std::size_t kRecordBytesPerImageByte = 30;
constexpr std::size_t kRecordLogCapacity = kRecordBytesPerImageByte * kImageSize + 4096;

struct record_log_s {
  klreport_records inner;  // the scan's callbacks, called after each item is kept
  std::size_t n;           // bytes used
  bool overflowed;         // an item did not fit: the log is not whole
  std::uint8_t bytes[kRecordLogCapacity];
};

struct pictures_state;

// Starts an empty log in `ps` and returns the callbacks that keep each item in
// it and hand it on to `inner`; their user must be `ps`, as for every picture
// callback.
klreport_records record_log_begin(pictures_state& ps, const klreport_records& inner);

// Whether the log holds every item of the run that made it.
bool record_log_whole(const record_log_s& log);

// A run after the scan: the kept items replayed to `records`, or, where they
// did not all fit, the log decoded once more by `run`.
void record_log_run(pictures_state& ps, record_run_fn run, void* context, const klreport_records& records);

// Hands every item of the log to `records`, in log order, with `user`.
void record_log_replay(const record_log_s& log, const klreport_records& records, void* user);

}  // namespace klreport
