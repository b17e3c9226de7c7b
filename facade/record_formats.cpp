#include "facade/record_formats.h"

#include "driver/Unmanaged.h"
#include "facade/runs.h"
#include "report/json_writer.h"
#include "report/rows_csv.h"
#include "report/sink_writer.h"
#include "report/summary.h"
#include "report/summary_text.h"

namespace klreport {
namespace {

// How the run that just ended stopped, as the driver keeps it.
run_end_s end_of_run(std::int32_t code) {
  Unmanaged driver;
  run_end_s end{code,
                driver.GetumStopLine(),
                nullptr,
                0,
                driver.GetumSalvaged(),
                driver.GetumSalvagedRows(),
                driver.GetumStopKind()};
  end.message = driver.GetumStopMessage(&end.length);
  return end;
}

summary_s summary;  // of the summary format's run

}  // namespace

std::int32_t json_run(const char* text, std::size_t length, bool salvage, klreport_sink sink, void* user) {
  sink_open(sink, user);
  json_begin();
  const klreport_records records = json_records();
  const std::int32_t code = read_records(text, length, salvage, true, &records, nullptr);
  json_end(end_of_run(code));
  sink_close();
  return code;
}

std::int32_t rows_run(const char* text, std::size_t length, bool salvage, klreport_sink sink, void* user) {
  sink_open(sink, user);
  rows_csv_begin();
  const klreport_records records = rows_csv_records();
  const std::int32_t code = read_records(text, length, salvage, true, &records, nullptr);
  sink_close();
  return code;
}

std::int32_t summary_run(const char* text, std::size_t length, bool salvage, klreport_sink sink, void* user) {
  summary_reset(&summary);
  const klreport_records records = summary_records();
  const std::int32_t code = read_records(text, length, salvage, true, &records, &summary);
  const run_end_s end = end_of_run(code);
  summary_finish(&summary, end.code, end.line, end.message, end.length);
  if (end.salvaged) summary_salvaged(&summary, end.salvaged_rows);
  sink_open(sink, user);
  write_summary_text(summary);
  sink_close();
  return code;
}

}  // namespace klreport
