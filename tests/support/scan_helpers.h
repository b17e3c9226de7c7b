// Helpers for the tests of the version line, the transcript scanner and the
// dump reader: the formatted-text report of a transcript given as lines, a
// writer table that records every call with its arguments, and an analysis
// run over lines loaded straight into the line table.
#pragma once

#include <klreport/klreport.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "analysis/line_table.h"
#include "driver/Unmanaged.h"
#include "report/output.h"
#include "support/test_state.h"
#include "support/transcript_builder.h"

namespace klreport_test {
namespace scan {

using lines_t = std::vector<std::string>;

// The lines of a, then those of b.
inline lines_t operator+(lines_t a, const lines_t& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The formatted-text report of the transcript made of `lines`, CR LF ended,
// made as the facade makes it but in the tests' state, whose line table and
// image the tests read afterwards.
inline std::string& delivered_text() {
  static std::string text;
  return text;
}
inline std::string text_report(const lines_t& lines) {
  delivered_text().clear();
  klreport::Unmanaged driver(klreport_test::test_state());
  driver.NativeParseReport(
      join(lines).c_str(),
      [](klreport::run_state&, const char* text) {
        delivered_text() += text;
        return 0;
      },
      klreport::kReportText);
  return delivered_text();
}

// The first line of every text report: the analyser's identification.
inline std::string rcs_line() { return std::string(klreport::rcsid) + "\r\n"; }

// `lines` as report text: the identification line, then each line and CR LF.
inline std::string report_of(const lines_t& lines) { return rcs_line() + join(lines); }

// A log that decodes without a single report line for firmware from 6.9 on:
// diagnostic records (0xF8, length byte L, then L - 1 bytes) of `size` bytes
// in all. `size` must be 0 or at least 2.
inline std::vector<std::uint8_t> silent_log(std::size_t size) {
  std::vector<std::uint8_t> log;
  while (log.size() < size) {
    const std::size_t left = size - log.size();
    const std::size_t record = left > 257 ? (left - 257 >= 2 ? 257 : left - 2) : left;
    log.push_back(0xF8);
    log.push_back(static_cast<std::uint8_t>(record - 1));  // skips record - 2 bytes
    log.insert(log.end(), record - 2, 0x00);
  }
  return log;
}

// Calls of the recording writer table since the last clear, one text each:
// the writer's short name and its argument.
inline std::vector<std::string>& calls() {
  static std::vector<std::string> recorded;
  return recorded;
}

inline void record(const char* name, const std::string& value) { calls().push_back(std::string(name) + " " + value); }

inline klreport::of_s recording_writers() {
  klreport::of_s t{};
  t.out_sw_version = [](klreport::run_state&, const char* v) { record("sw", v); };
  t.out_bad_data = [](klreport::run_state&, klreport::BD_E c, std::uint8_t s) {
    record("bad", std::to_string(static_cast<int>(c)) + " " + std::to_string(s));
  };
  t.out_dump_info = [](klreport::run_state&, const char* i) { record("info", i); };
  t.out_dev_fw_version = [](klreport::run_state&, const char* v) { record("fw", v); };
  t.out_dev_fw_tube = [](klreport::run_state&, const char* v) { record("tube", v); };
  t.out_dev_type = [](klreport::run_state&, const char* v) { record("type", v); };
  t.out_dev_ff = [](klreport::run_state&, const char* v) { record("ff", v); };
  t.out_dev_sn = [](klreport::run_state&, const char* v) { record("sn", v); };
  t.out_dump_date = [](klreport::run_state&, const char* v) { record("date", v); };
  t.out_dump_time = [](klreport::run_state&, const char* v) { record("time", v); };
  t.out_dev_hw_info = [](klreport::run_state&, const char* v) { record("hw", v); };
  t.out_dev_statc = [](klreport::run_state&, const char* v) { record("stat", v); };
  t.out_dev_cal_tube = [](klreport::run_state&, const char* v) { record("caltube", v); };
  t.out_valid_bytes = [](klreport::run_state&, std::uint16_t v) { record("valid", std::to_string(v)); };
  t.out_dr_ov = [](klreport::run_state&) { record("log", "dr_ov"); };
  t.out_d_alarm = [](klreport::run_state&) { record("log", "d_alarm"); };
  t.out_dr_alarm = [](klreport::run_state&) { record("log", "dr_alarm"); };
  t.out_oob_pi = [](klreport::run_state&, std::int64_t, std::uint32_t d) { record("log", "oob " + std::to_string(d)); };
  t.out_new_pi = [](klreport::run_state&, std::uint32_t d) { record("log", "pi " + std::to_string(d)); };
  t.out_ts = [](klreport::run_state&, std::int64_t ts) { record("log", "ts " + std::to_string(ts)); };
  t.out_cds_changed = [](klreport::run_state&, std::uint8_t s) { record("log", "cds " + std::to_string(s)); };
  t.out_pulses = [](klreport::run_state&, std::int64_t, std::uint64_t p, std::uint32_t d) {
    record("log", "pulses " + std::to_string(p) + " " + std::to_string(d));
  };
  t.out_dr = [](klreport::run_state&, float) { record("log", "dr"); };
  return t;
}

// Result of one analysis with the recording writers.
struct recorded_run_s {
  std::string message;  // empty on success
  std::vector<std::string> calls;
};

// Loads `lines` into rows 0 .. n-1 of the line table (NUL-padded, as the
// driver leaves them) and runs the analyser over them.
inline recorded_run_s recorded_analysis(const lines_t& lines) {
  if (lines.size() > klreport::kMaxLines) throw std::length_error("too many lines");
  std::memset(klreport_test::test_state().D, 0, sizeof klreport_test::test_state().D);
  klreport_test::test_state().nLineRowsWritten = klreport::kMaxLines;  // written here, not by a split
  for (std::size_t r = 0; r < lines.size(); ++r) {
    if (lines[r].size() >= klreport::kLineWidth) throw std::length_error("line too long");
    std::memcpy(klreport_test::test_state().D[r], lines[r].data(), lines[r].size());
  }
  calls().clear();
  const klreport::of_s writers = recording_writers();
  const char* m = klreport::analyse(klreport_test::test_state(), &writers, static_cast<std::uint16_t>(lines.size()));
  return {m == nullptr ? std::string() : std::string(m), calls()};
}

}  // namespace scan
}  // namespace klreport_test
