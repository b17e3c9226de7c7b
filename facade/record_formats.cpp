/*
 * Makes JSON Lines, a rows CSV or a summary text from one read_records pass over the log. The JSON
 * and CSV runs open f.sink first, because their consumers write while the log is being decoded.
 * The summary run gathers into f.summary instead and opens the sink only once the totals and the
 * way the run ended are known. Each returns the code of read_records unchanged.
 */
#include "facade/record_formats.h"

#include "driver/Unmanaged.h"
#include "facade/runs.h"
#include "formats/json_writer.h"
#include "formats/rows_csv.h"
#include "formats/sink_writer.h"
#include "formats/summary.h"
#include "formats/summary_text.h"

namespace klreport {
namespace {

// How the run that just ended stopped, as the driver keeps it.
run_end_s end_of_run(run_state& s, std::int32_t code) {
  const Unmanaged driver(s);
  run_end_s end{code,
                driver.GetumStopLine(),
                nullptr,
                0,
                driver.GetumSalvaged(),
                driver.GetumSalvagedRows(),
                driver.GetumStopKind()};
  // Sets both the pointer and, through its argument, end.length, which the initialiser left empty.
  end.message = driver.GetumStopMessage(&end.length);
  return end;
}

}  // namespace

std::int32_t json_run(run_state& s, formats_state& f, pictures_state& /*p*/, const char* text, std::size_t length,
                      bool salvage, klreport_sink sink, void* user) {
  sink_open(f.sink, sink, user);
  json_begin(f);
  const klreport_records records = json_records();
  const std::int32_t code = read_records(s, text, length, salvage, true, &records, &f);
  // Has to follow read_records, since the stop details are read from what that run left in s.
  json_end(f, end_of_run(s, code));
  sink_close(f.sink);
  return code;
}

std::int32_t rows_run(run_state& s, formats_state& f, pictures_state& /*p*/, const char* text, std::size_t length,
                      bool salvage, klreport_sink sink, void* user) {
  sink_open(f.sink, sink, user);
  rows_csv_begin(f);
  const klreport_records records = rows_csv_records();
  const std::int32_t code = read_records(s, text, length, salvage, true, &records, &f);
  sink_close(f.sink);
  return code;
}

std::int32_t summary_run(run_state& s, formats_state& f, pictures_state& /*p*/, const char* text, std::size_t length,
                         bool salvage, klreport_sink sink, void* user) {
  summary_s& summary = f.summary;
  // f.summary belongs to a state that outlives the run, so an earlier log's totals would otherwise
  // be added to this one's.
  summary_reset(&summary);
  const klreport_records records = summary_records();
  const std::int32_t code = read_records(s, text, length, salvage, true, &records, &summary);
  const run_end_s end = end_of_run(s, code);
  summary_finish(&summary, end.code, end.line, end.message, end.length);
  if (end.salvaged) summary_salvaged(&summary, end.salvaged_rows);
  sink_open(f.sink, sink, user);
  write_summary_text(f, summary);
  sink_close(f.sink);
  return code;
}

}  // namespace klreport
