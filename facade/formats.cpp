/*
 * Maps a format number to the function that makes that format: find_format returns an entry of a
 * constant table, and the caller invokes its run with the states, the text and the sink.
 */
#include "facade/formats.h"

#include "facade/picture_formats.h"
#include "facade/record_formats.h"
#include "facade/runs.h"
#include "report/output.h"

namespace klreport {
namespace {

// The report type is a template argument, so each instance has the plain signature that
// format_s::run needs.
template <std::int32_t kReportType>
std::int32_t report_run(run_state& s, formats_state& /*f*/, pictures_state& /*p*/, const char* text, std::size_t length,
                        bool salvage, klreport_sink sink, void* user) {
  return report_to_sink(s, text, length, kReportType, salvage, sink, user);
}

constexpr format_s kFormats[] = {
    {KLREPORT_CSV, report_run<kReportCsv>},
    {KLREPORT_TEXT, report_run<kReportText>},
    {KLREPORT_PRECHECK, report_run<kReportPreCheck>},
    {KLREPORT_SVG, svg_run},
    {KLREPORT_HTML, html_run},
    {KLREPORT_JSON, json_run},
    {KLREPORT_SUMMARY, summary_run},
    {KLREPORT_ROWS, rows_run},
};

}  // namespace

const format_s* find_format(std::int32_t format) {
  for (const format_s& f : kFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

}  // namespace klreport
