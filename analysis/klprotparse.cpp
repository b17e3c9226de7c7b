// The transcript scanner: finds the command sections the host sent, in their
// order "v", "h", "s", "c", "b", and hands each answer to its reader. Lines
// that no section looks for (prompts, echoes, blank lines) are passed over.
#include "analysis/klprotparse.h"

#include <cstring>

#include "analysis/firmware.h"
#include "analysis/line_table.h"

namespace klreport {

const char rcsid[] = "$Id: klprotparse.c,v 1.62 2026/12/23 18:30:00 maint Exp $";

namespace {

constexpr char kEndOfDump[] = "end of dump reached";

bool is_command(const char* line, char letter) { return line[0] == letter && line[1] == '\0'; }

const char* version_line(analysis_s& a, char* line) {
  const char* m = analyse_v(*a.st, a.ofs, line, &a.fw, &a.valid_bytes);
  return m == nullptr ? nullptr : stopped(*a.st, KLREPORT_STOP_VERSION_LINE, m);
}

// Finds the version answer. A "b" before any "v" means the detector gave no
// version: the oldest firmware is assumed and the "b" is read again later.
// Lines that run out before either command line was met were no readout.
const char* version_section(analysis_s& a, char* fallback) {
  a.ran_out = KLREPORT_STOP_NOT_TRANSCRIPT;
  for (;;) {
    char* line = nullptr;
    if (const char* m = fetch_line(a, &line)) return m;
    if (is_command(line, 'b')) {
      --a.line;
      return version_line(a, fallback);
    }
    if (!is_command(line, 'v')) continue;
    a.ran_out = KLREPORT_STOP_NO_VERSION;
    char* answer = nullptr;
    if (const char* m = fetch_line(a, &answer)) return m;
    if (std::strcmp(answer, "Standard") != 0) return version_line(a, answer);
  }
}

// The one-line answer to the command `letter`.
const char* answer_of(analysis_s& a, char letter, char** answer) {
  if (const char* m = search_command(a, letter)) return m;
  return fetch_line(a, answer);
}

}  // namespace

const char* fetch_line(analysis_s& a, char** line) {
  if (a.line >= a.no_of_dls) return stopped(*a.st, a.ran_out, kEndOfDump);
  *line = a.st->D[a.line];
  ++a.line;
  return nullptr;
}

const char* search_command(analysis_s& a, char letter) {
  for (;;) {
    char* line = nullptr;
    if (const char* m = fetch_line(a, &line)) return m;
    if (is_command(line, letter)) return nullptr;
  }
}

namespace {

// The sections in their order, each answer to its reader.
const char* analyse_sections(analysis_s& a) {
  const of_s* ofs = a.ofs;
  ofs->out_sw_version(*a.st, rcsid);

  char fallback[] = "Version 1.99";
  if (const char* m = version_section(a, fallback)) return m;

  char* answer = nullptr;
  if (a.fw > fw::kHwSection) {
    a.ran_out = KLREPORT_STOP_NO_HARDWARE;
    if (const char* m = answer_of(a, 'h', &answer)) return m;
    ofs->out_dev_hw_info(*a.st, answer);
  }
  if (a.fw > fw::kStatusSection) {
    a.ran_out = KLREPORT_STOP_NO_STATUS;
    if (const char* m = answer_of(a, 's', &answer)) return m;
    ofs->out_dev_statc(*a.st, answer);
  } else {
    ofs->out_dev_statc(*a.st, "N/A");
  }
  if (a.fw > fw::kCalibrationData) {
    a.ran_out = KLREPORT_STOP_NO_CALIBRATION;
    if (const char* m = search_command(a, 'c')) return m;
    if (const char* m = parse_cdm(a)) return m;
  } else {
    select_nscd(a);
  }
  a.ran_out = KLREPORT_STOP_NO_DUMP;
  return parse_prot(a);
}

// Only the log's records can fill the buffer; should the lines before them
// ever do, the line read last is the one whose item did not fit.
std::uint32_t cut_line_of(const analysis_s& a) {
  if (!report_full(*a.st)) return 0;
  return a.cut_in_walk ? dump_line_of(a, a.cut_record) : a.line;
}

}  // namespace

const char* analyse(run_state& s, const of_s* ofs, std::uint16_t no_of_dls) {
  analysis_s a{};
  a.st = &s;
  a.ofs = ofs;
  a.no_of_dls = no_of_dls;
  a.current_cds = &a.cds[0];
  a.rate_scale = kDefaultRateScale;
  analysis_end_s& end = s.analysis;
  end.stop_kind = KLREPORT_STOP_NONE;
  const char* message = analyse_sections(a);
  if (message == nullptr) end.stop_kind = KLREPORT_STOP_NONE;  // only a run that stopped has a kind
  // a.line is the index of the next line to read: the 1-based number of the
  // line read last.
  end.stop_line = message == nullptr ? 0 : a.walk_failed ? dump_line_of(a, a.failed_record) : a.line;
  end.cut_line = cut_line_of(a);
  return message;
}

std::uint32_t analysis_stop_line(const run_state& s) { return s.analysis.stop_line; }
std::uint32_t analysis_cut_line(const run_state& s) { return s.analysis.cut_line; }

klreport_stop analysis_stop_kind(const run_state& s) { return s.analysis.stop_kind; }

const char* stopped(run_state& s, klreport_stop kind, const char* message) {
  s.analysis.stop_kind = kind;
  return message;
}

}  // namespace klreport
