#include "facade/formats.h"

#include <mutex>

#include "facade/picture_formats.h"
#include "facade/record_formats.h"
#include "facade/runs.h"
#include "report/output.h"

namespace klreport {
namespace {

// The pictures still draw in buffers of their own that every run shares:
// their runs take turns. A picture started from inside a callback of another
// on the same thread would wait for itself; it is refused instead.
std::mutex pictures_mutex;
thread_local bool in_picture = false;

using run_fn = std::int32_t (*)(run_state& s, formats_state& f, const char* text, std::size_t length, bool salvage,
                                klreport_sink sink, void* user);

template <run_fn kRun>
std::int32_t in_turn(run_state& s, formats_state& f, const char* text, std::size_t length, bool salvage,
                     klreport_sink sink, void* user) {
  if (in_picture) return KLREPORT_BUSY;
  const std::lock_guard<std::mutex> lock(pictures_mutex);
  in_picture = true;
  const std::int32_t code = kRun(s, f, text, length, salvage, sink, user);
  in_picture = false;
  return code;
}

template <std::int32_t kReportType>
std::int32_t report_run(run_state& s, formats_state& /*f*/, const char* text, std::size_t length, bool salvage,
                        klreport_sink sink, void* user) {
  return report_to_sink(s, text, length, kReportType, salvage, sink, user);
}

constexpr format_s kFormats[] = {
    {KLREPORT_CSV, report_run<kReportCsv>},
    {KLREPORT_TEXT, report_run<kReportText>},
    {KLREPORT_PRECHECK, report_run<kReportPreCheck>},
    {KLREPORT_SVG, in_turn<svg_run>},
    {KLREPORT_HTML, in_turn<html_run>},
    {KLREPORT_JSON, json_run},
    {KLREPORT_SUMMARY, summary_run},
};

}  // namespace

const format_s* find_format(std::int32_t format) {
  for (const format_s& f : kFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

}  // namespace klreport
