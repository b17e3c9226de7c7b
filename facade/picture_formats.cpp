#include "facade/picture_formats.h"

#include "facade/runs.h"
#include "formats/sink_writer.h"
#include "pictures/html_report.h"
#include "pictures/picture_text.h"
#include "pictures/record_run.h"
#include "pictures/svg_plot.h"

namespace klreport {
namespace {

struct transcript_s {
  run_state* state;
  const char* text;
  std::size_t length;
  bool salvage;
};

// One record run over the transcript; a picture makes several.
void run_records(void* context, const klreport_records* records, klreport_result* result) {
  const transcript_s& t = *static_cast<const transcript_s*>(context);
  const std::int32_t code = read_records(*t.state, t.text, t.length, t.salvage, records, nullptr);
  store_result(*t.state, result, code);
}

}  // namespace

std::int32_t svg_run(run_state& s, formats_state& f, const char* text, std::size_t length, bool salvage,
                     klreport_sink sink, void* user) {
  picture_text_state = &f;
  transcript_s transcript{&s, text, length, salvage};
  const std::int32_t code = plot_runs(run_records, &transcript);
  sink_open(f.sink, sink, user);
  plot_write(plot_form_E::standalone);
  sink_close(f.sink);
  picture_text_state = nullptr;
  return code;
}

std::int32_t html_run(run_state& s, formats_state& f, const char* text, std::size_t length, bool salvage,
                      klreport_sink sink, void* user) {
  picture_text_state = &f;
  transcript_s transcript{&s, text, length, salvage};
  sink_open(f.sink, sink, user);
  const std::int32_t code = html_report(run_records, &transcript);
  sink_close(f.sink);
  picture_text_state = nullptr;
  return code;
}

}  // namespace klreport
