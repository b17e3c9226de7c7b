/*
 * Puts into words how a run ended: as stopped early, or as salvaged with a count of rows. The
 * sentence goes straight to the sink behind ps.text, the message escaped on its way. The
 * predicates and the reason read the summary alone, so they can be asked in any order.
 */
#include "pictures/stop_text.h"

#include <cstring>

#include "formats/sink_writer.h"
#include "pictures/markup_text.h"
#include "pictures/picture_state.h"

namespace klreport {
namespace {

// The analyser's message when the transcript runs out of lines.
constexpr char kEndOfDump[] = "end of dump reached";

void put_line_and_message(pictures_state& ps, const char* where, const summary_s& s) {
  // A line of 0 names no place, so the sentence goes straight on to the colon and the message.
  if (s.line > 0) {
    sink_put(ps.text->sink, where);
    sink_put_unsigned(ps.text->sink, s.line);
  }
  sink_put_literal(ps.text->sink, ": ");
  sink_put_markup(ps, s.message);
}

}  // namespace

bool stop_at_end_of_dump(const summary_s& s) { return std::strcmp(s.message, kEndOfDump) == 0; }

bool stop_is_not_transcript(const summary_s& s) {
  return s.stop == KLREPORT_STOP_EMPTY || s.stop == KLREPORT_STOP_NOT_TRANSCRIPT;
}

// Ask only once stop_is_not_transcript holds, as any stop but the empty one gets the second
// reason.
const char* not_transcript_reason(const summary_s& s) {
  return s.stop == KLREPORT_STOP_EMPTY ? "it is empty" : "it has no \"v\" or \"b\" command line";
}

void sink_put_stop(pictures_state& ps, const summary_s& s) {
  if (!s.salvaged) {
    sink_put_literal(ps.text->sink, "The analysis stopped early");
    put_line_and_message(ps, " at transcript line ", s);
    return;
  }
  sink_put_literal(ps.text->sink, "Salvaged ");
  sink_put_signed(ps.text->sink, s.salvaged_rows);
  sink_put(ps.text->sink, s.salvaged_rows == 1 ? " row" : " rows");
  sink_put_literal(ps.text->sink, " from the log");
  put_line_and_message(ps, stop_at_end_of_dump(s) ? " up to transcript line " : " before transcript line ", s);
}

}  // namespace klreport
