#include "facade/picture_formats.h"

#include "facade/runs.h"
#include "report/html_report.h"
#include "report/record_run.h"
#include "report/sink_writer.h"
#include "report/svg_plot.h"

namespace klreport {
namespace {

struct transcript_s {
  const char* text;
  std::size_t length;
  bool salvage;
  bool row_sigma;  // the page shows each rate's uncertainty; the plot has no use for it
};

// One record run over the transcript; a picture makes several.
void run_records(void* context, const klreport_records* records, klreport_result* result) {
  const transcript_s& t = *static_cast<const transcript_s*>(context);
  const std::int32_t code = read_records(t.text, t.length, t.salvage, t.row_sigma, records, nullptr);
  store_result(result, code);
}

}  // namespace

std::int32_t svg_run(const char* text, std::size_t length, bool salvage, klreport_sink sink, void* user) {
  transcript_s transcript{text, length, salvage, false};
  const std::int32_t code = plot_runs(run_records, &transcript);
  sink_open(sink, user);
  plot_write(plot_form_E::standalone);
  sink_close();
  return code;
}

std::int32_t html_run(const char* text, std::size_t length, bool salvage, klreport_sink sink, void* user) {
  transcript_s transcript{text, length, salvage, true};
  sink_open(sink, user);
  const std::int32_t code = html_report(run_records, &transcript);
  sink_close();
  return code;
}

}  // namespace klreport
