// The readout as one self-contained HTML page: device information, the
// summary, the dose-rate plot (the SVG inline), the events and every data row,
// grouped by UTC day. No network, no other file and no script is needed to
// read it; a few lines of script add the values under the pointer on the
// plot. Light and dark follow the reader's setting; it prints on white.
//
// The page is written to the sink output (formats/sink_writer.h) in runs over
// the records: the scan of the plot, which also groups the rows by day, then
// the drawing of the plot, the rows' data and means, the events and the rows.
// Only the scan decodes the transcript; the later runs replay the items it
// kept (pictures/record_log.h). Device text is escaped
// (pictures/markup_text.h). The page is drawn in the run's pictures_state
// (pictures/picture_state.h), handed in as `ps` and as the records' user;
// nothing is allocated.
#pragma once

#include <cstdint>

#include "pictures/picture_state.h"
#include "pictures/record_run.h"

namespace klreport {

// Writes the page; returns the klreport_code of the log's run. `salvage`,
// where given, decodes the transcript as --salvage does, with no callback
// set, and leaves the state as `run` left it: a page whose log stopped early
// says what it would give.
std::int32_t html_report(pictures_state& ps, record_run_fn run, void* context, record_run_fn salvage = nullptr);

}  // namespace klreport
