// What the pictures of a log say about a run that did not decode it whole:
// where and why the analysis stopped, or, for a salvaged log, how many rows
// came from the dump lines that verified before the one that failed. Markup
// text (the message escaped) for the SVG plot and the HTML page, written to
// the sink output (formats/sink_writer.h).
#pragma once

#include "formats/summary.h"
#include "pictures/picture_state.h"

namespace klreport {

// The transcript ended inside the log dump: the salvaged log runs up to its
// last line, not before the line of the failure.
bool stop_at_end_of_dump(const summary_s& s);

// The input held no readout at all: it is empty, or has no "v" or "b"
// command line. Its "end of dump reached" is not said: no answer is missing.
bool stop_is_not_transcript(const summary_s& s);
// Why: "it is empty" or "it has no "v" or "b" command line" (plain text).
const char* not_transcript_reason(const summary_s& s);

// "The analysis stopped early at transcript line 41: MESSAGE", or for a
// salvaged log "Salvaged 101 rows from the log before transcript line 30:
// MESSAGE" ("up to transcript line L" where the transcript ended in the
// dump). No full stop: the caller goes on.
void sink_put_stop(pictures_state& ps, const summary_s& s);

}  // namespace klreport
