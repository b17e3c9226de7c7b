// The summary, the plot and the page of a timeline: the history's record
// source (history/timeline_source.h) into the command's output.
#include "cli/history_parts.h"

namespace klreport_cli {
namespace {

void to_output(void* user, const char* text, std::size_t length) { static_cast<output_s*>(user)->write(text, length); }

}  // namespace

bool write_timeline_report(output_s* out, std::int32_t format, const klreport_history::timeline_s& t,
                           std::string* error) {
  klreport_result result{};
  result.size = sizeof result;
  if (klreport_history::timeline_report(t, format, to_output, out, &result) == KLREPORT_OK) return true;
  *error = std::string("the timeline's report failed: ") + result.message;
  return false;
}

}  // namespace klreport_cli
