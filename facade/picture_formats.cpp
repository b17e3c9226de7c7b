#include "facade/picture_formats.h"

#include "facade/runs.h"
#include "formats/sink_writer.h"
#include "pictures/html_report.h"
#include "pictures/picture_state.h"
#include "pictures/record_run.h"
#include "pictures/svg_plot.h"

namespace klreport {
namespace {

struct transcript_s {
  run_state* state;
  pictures_state* pictures;  // the records' user: the picture's callbacks draw in it
  const char* text;
  std::size_t length;
  bool salvage;
  bool row_sigma;  // the page shows each rate's uncertainty; the plot has no use for it
};

// One record run over the transcript; a picture makes several.
void run_records(void* context, const klreport_records* records, klreport_result* result) {
  const transcript_s& t = *static_cast<const transcript_s*>(context);
  const std::int32_t code = read_records(*t.state, t.text, t.length, t.salvage, t.row_sigma, records, t.pictures);
  store_result(*t.state, result, code);
}

// What --salvage gives of the transcript, for the page of a log that stopped.
// The result the caller gets is read from the state after the picture, so a
// plain decode follows and leaves the state as the page's own run left it;
// both only for a log that stopped early.
void run_salvage(void* context, const klreport_records* records, klreport_result* result) {
  const transcript_s& t = *static_cast<const transcript_s*>(context);
  const std::int32_t code = read_records(*t.state, t.text, t.length, true, false, records, t.pictures);
  store_result(*t.state, result, code);
  read_records(*t.state, t.text, t.length, t.salvage, t.row_sigma, records, t.pictures);
}

}  // namespace

std::int32_t svg_run(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                     bool salvage, klreport_sink sink, void* user) {
  p.text = &f;
  transcript_s transcript{&s, &p, text, length, salvage, false};
  const std::int32_t code = plot_runs(p, run_records, &transcript);
  sink_open(f.sink, sink, user);
  plot_write(p, plot_form_E::standalone);
  sink_close(f.sink);
  return code;
}

std::int32_t html_run(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                      bool salvage, klreport_sink sink, void* user) {
  p.text = &f;
  transcript_s transcript{&s, &p, text, length, salvage, true};
  sink_open(f.sink, sink, user);
  const std::int32_t code = html_report(p, run_records, &transcript, run_salvage);
  sink_close(f.sink);
  return code;
}

}  // namespace klreport
