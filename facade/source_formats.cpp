// klreport_report_records: the summary, the plot and the page of a log that
// is no single transcript's, such as a device's timeline merged from its
// readouts. The source's run stands where a transcript's record run stands
// for klreport_report; the formats' code is the same.
#include <klreport/klreport_c.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "facade/runs.h"
#include "facade/thread_state.h"
#include "formats/sink_writer.h"
#include "formats/summary.h"
#include "formats/summary_text.h"
#include "pictures/html_report.h"
#include "pictures/svg_plot.h"

namespace klreport {
namespace {

// The source's run as a record_run_fn: its items go to the format's records
// with the format's user, and the first result it gives is kept for the
// caller.
struct source_run_s {
  const klreport_record_source* source;
  void* records_user;
  klreport_result* got;
};

void run_source(void* context, const klreport_records* records, klreport_result* result) {
  const source_run_s& r = *static_cast<const source_run_s*>(context);
  r.source->run(r.source->context, records, r.records_user, result);
  if (result != nullptr) {
    std::memcpy(r.got, result, sizeof *result);
    r.got->size = sizeof *result;
  }
}

// The message a source gave, up to its terminator or the end of its field.
std::size_t message_length(const klreport_result& result) {
  const char* end = std::find(result.message, result.message + sizeof result.message, '\0');
  return static_cast<std::size_t>(end - result.message);
}

void finish_summary(summary_s& summary, const klreport_result& result) {
  summary_finish(&summary, result.code, result.line, result.message, message_length(result));
  if (result.salvaged != 0) summary_salvaged(&summary, result.salvaged_rows);
  summary_stopped(&summary, result.stop);
}

std::int32_t write_format(std::int32_t format, source_run_s& run, formats_state& f, pictures_state& p,
                          klreport_sink sink, void* user) {
  p.text = &f;
  if (format == KLREPORT_SUMMARY) {
    summary_reset(&f.summary);
    run.records_user = &f.summary;
    const klreport_records records = summary_records();
    klreport_result result{};
    result.size = sizeof result;
    run_source(&run, &records, &result);
    finish_summary(f.summary, result);
    sink_open(f.sink, sink, user);
    write_summary_text(f, f.summary);
    sink_close(f.sink);
    return result.code;
  }
  run.records_user = &p;
  if (format == KLREPORT_SVG) {
    const std::int32_t code = plot_runs(p, run_source, &run);
    sink_open(f.sink, sink, user);
    plot_write(p, plot_form_E::standalone);
    sink_close(f.sink);
    return code;
  }
  sink_open(f.sink, sink, user);
  const std::int32_t code = html_report(p, run_source, &run);
  sink_close(f.sink);
  return code;
}

const char* bad_source(const klreport_record_source* source, std::int32_t format, const klreport_result* result) {
  if (result != nullptr && result->size == 0) return "result size is 0";
  if (source == nullptr) return "null source";
  if (source->size < offsetof(klreport_record_source, merged)) return "source size too small";
  if (source->run == nullptr) return "null source run";
  if (format != KLREPORT_SUMMARY && format != KLREPORT_SVG && format != KLREPORT_HTML) {
    return "not a format made from a record source";
  }
  return nullptr;
}

// `got`, as far as result->size reaches, with the run's code.
void hand_result(const klreport_result& got, std::int32_t code, klreport_result* result) {
  if (result == nullptr) return;
  const std::uint32_t size = result->size;
  std::memcpy(result, &got, std::min<std::size_t>(size, sizeof got));
  result->size = size;
  if (size >= offsetof(klreport_result, code) + sizeof result->code) result->code = code;
}

}  // namespace
}  // namespace klreport

extern "C" int32_t klreport_report_records(const klreport_record_source* source, int32_t format, klreport_sink sink,
                                           void* user, klreport_result* result) {
  if (const char* reason = klreport::bad_source(source, format, result)) {
    klreport::store_refusal(result, KLREPORT_BAD_ARGUMENT, reason);
    return KLREPORT_BAD_ARGUMENT;
  }
  // A source of an older, shorter struct has none of the later fields.
  klreport_record_source own{};
  std::memcpy(&own, source, std::min<std::size_t>(source->size, sizeof own));
  const klreport::state_run run(nullptr);
  if (run.refused()) {
    klreport::store_refusal(result, KLREPORT_BUSY, run.refusal());
    return KLREPORT_BUSY;
  }
  klreport_result got{};
  got.size = sizeof got;
  klreport::source_run_s source_run{&own, nullptr, &got};
  klreport::formats_state& f = run.formats();
  f.merged = &own;
  const std::int32_t code = klreport::write_format(format, source_run, f, run.pictures(), sink, user);
  f.merged = nullptr;
  klreport::hand_result(got, code, result);
  return code;
}
