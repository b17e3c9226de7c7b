#include "cli/convert.h"

#include <klreport/klreport_c.h>

#include <cstdint>

#include "cli/anomalies.h"
#include "cli/diagnosis.h"
#include "cli/input.h"
#include "cli/output.h"

namespace klreport_cli {
namespace {

// The longest transcript the library reads: its lines, each with a CR LF,
// and a line without LF (the reading stops there).
constexpr std::size_t kTranscriptRoom = (KLREPORT_MAX_LINES + 1) * (KLREPORT_MAX_LINE_CHARS + 2);

void to_output(void* user, const char* text, size_t length) { static_cast<output_s*>(user)->write(text, length); }

std::string counts_text(const klreport_result& r) {
  return "result: " + std::to_string(r.code) + "\nrows: " + std::to_string(r.rows) +
         "\ninterval: " + std::to_string(r.interval) + "\n";
}

conversion_s failed(outcome_E outcome, const std::string& message) {
  conversion_s c;
  c.outcome = outcome;
  c.messages = "klreport: " + message + "\n";
  return c;
}

// Runs the mode's format over the transcript; its text goes to `out` chunk
// by chunk, as the library writes it: a CSV or text report then touches a
// small buffer that stays in the cache, not megabytes of fresh pages.
klreport_result run_mode(const mode_s& mode, bool salvage, const transcript_s& t, output_s* out) {
  const bool writes_report = mode.shape == shape_E::report;
  const std::uint32_t flags = (salvage ? KLREPORT_SALVAGE : 0U) | KLREPORT_CHUNKED;
  klreport_result result{};
  result.size = sizeof result;
  klreport_report(t.text.data(), t.text.size(), mode.format, flags, writes_report ? to_output : nullptr, out, &result);
  if (!writes_report && result.code <= KLREPORT_COL_OVERFLOW) out->print(counts_text(result));
  return result;
}

// The warnings and, when the log was not decoded whole, where and why.
conversion_s conclude(const std::string& input, const mode_s& mode, bool salvage, const transcript_s& t,
                      const klreport_result& r) {
  const std::string file = input == "-" ? "<stdin>" : input;
  conversion_s c;
  c.rows = r.rows;
  c.result = r;
  warn_about_nul(file, t, &c.messages);
  if (r.code <= KLREPORT_ANALYSIS_ERROR) warn_about_dump_bytes(file, t, salvage, &c.messages);
  warn_about_clock(file, r, &c.messages);
  // A pre-check's counts are whole even when the text run behind it was cut.
  const bool cut = mode.shape == shape_E::report && r.cut != 0;
  if (cut) warn_about_cut(file, r, &c.messages);
  if (r.code == KLREPORT_OK) {
    if (cut) c.outcome = outcome_E::cut;
    return c;
  }
  explain_stop(file, t, r, salvage, &c.messages);
  if (salvage && r.salvaged == 0) explain_nothing_salvaged(t, &c.messages);
  c.outcome = is_not_transcript(r) ? outcome_E::not_transcript : outcome_E::report_error;
  return c;
}

}  // namespace

conversion_s convert(const std::string& input, const std::string& output, const mode_s& mode, bool salvage,
                     care_s care) {
  std::string error;
  input_s in;
  if (!open_input(input, care.regular_only, &in, &error)) return failed(outcome_E::unreadable, error);
  if (care.refuse_input && is_input_file(in.status, output)) {
    close_input(&in);
    return failed(outcome_E::unwritable, (output == "-" ? std::string("standard output") : output) +
                                             ": is the input file; it is not overwritten");
  }
  transcript_s transcript;
  // Its capacity kept for the next run: no mapping made and unmade a file.
  struct reuse_s {
    std::string* buffer;
    std::string& text;
    ~reuse_s() {
      if (buffer != nullptr) buffer->swap(text);
    }
  } reuse{care.buffer, transcript.text};
  if (care.buffer != nullptr) {
    transcript.text.swap(*care.buffer);
    transcript.text.clear();
  }
  // Room for the longest transcript the library reads, at once: a text grown
  // by doubling would copy itself into ever larger blocks, each of them fresh
  // pages. Only the pages the text fills are ever touched.
  make_room(&transcript.text, kTranscriptRoom, in);
  if (!read_transcript(&in, &transcript, &error)) return failed(outcome_E::unreadable, error);

  output_s out(care.sync, care.batch, care.new_mode);
  if (!out.open(output, &error)) return failed(outcome_E::unwritable, error);
  const klreport_result result = run_mode(mode, salvage, transcript, &out);
  if (result.code > KLREPORT_COL_OVERFLOW) {
    return failed(outcome_E::unwritable, std::string("the library refused the run: ") + result.message);
  }
  if (!out.commit(&error)) return failed(outcome_E::unwritable, error);
  return conclude(input, mode, salvage, transcript, result);
}

}  // namespace klreport_cli
