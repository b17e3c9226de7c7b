// The summary as a short block for people: one labelled line per number,
// each ended by LF, labels lined up as in the text report.
//
//   Device     : Akku, S/N 104233, tube ZP 1401
//   Firmware   : 7.09CA05
//   First time : 2026-12-20 09:15:30 UTC
//   ...
//   Result     : 0, complete
//
// Rates and doses have the reports' six decimals, times their zone. Device
// texts and messages are written as the detector and the analyser gave them,
// 8-bit. "N/A" stands where the log has no value.
#pragma once

#include "formats/format_state.h"
#include "formats/summary.h"

namespace klreport {

// Writes the block to the sink of `f` (sink_writer.h), which the caller
// opens and closes.
void write_summary_text(formats_state& f, const summary_s& s);

}  // namespace klreport
