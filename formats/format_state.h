// The state of the text formats of one run: the sink's chunk, the UTC date
// kept from row to row, the JSON writer's device part and held bad data,
// and the summary of the summary format. Part of the run's klreport_state
// (facade/thread_state.h), so that runs of these formats proceed at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/shortest_cache.h"
#include "formats/sink_writer.h"
#include "formats/summary.h"
#include "formats/utc_text.h"

namespace klreport {

// Bad data met while the device fields come in is written after the device
// object, in order. The version line and the dump raise at most seven; a
// run that raises more has its device object written early, and the device
// fields that follow come as events.
constexpr std::size_t kHeldBadData = 16;
struct bad_data_s {
  std::int32_t kind;
  std::uint8_t value;
};

// The JSON Lines writer's run: the summary that its end object carries,
// whether the device object is out, and the bad data held until it is;
// the texts of the rows' numbers found so far, and the interval of the last
// row with its rows a minute (0 if it does not divide one) and its part of
// the row's line, from ",\"interval_s\":" to the pulses a minute (none yet
// while `length` is 0).
struct kept_interval_s {
  std::uint32_t seconds;
  std::uint32_t per_minute;
  std::uint8_t length;
  char text[32];
};
// The start of the hour of the last row's time (-1: none) and the text of
// that time up to its minutes: "\"2026-12-20T09:".
struct kept_hour_s {
  std::int64_t start;
  char text[16];
};
struct json_state {
  summary_s summary;
  shortest_cache_s shortest_cache;
  kept_interval_s kept_interval;
  kept_hour_s kept_hour;
  bool device_written;
  bad_data_s held[kHeldBadData];
  std::size_t held_count;
};

struct formats_state {
  sink_s sink;
  utc_day_s utc;
  json_state json;
  summary_s summary;  // of the summary format's run
  // Whether the rows CSV's run has emptied the JSON writer's table of texts,
  // which it borrows once its text is past the first chunk.
  bool rows_table;
  // The readouts and conflicts of a log merged from several, for the run of
  // klreport_report_records that draws it; null for a transcript's log.
  const klreport_record_source* merged;
};

}  // namespace klreport
