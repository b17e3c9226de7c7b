// Writes the generated transcripts that the Python tests read back through
// klreport.read() and compare with the library's own reports: both record
// sets, both dump formats, events of every kind, rows without a dose rate,
// calibration-set changes, bad data, and runs that stop, each at a known
// transcript line; and one whose reports are cut.
//
//   klreport_py_transcripts DIR
//
// writes DIR/<name>.txt for every case and DIR/cases.tsv with one line per
// case: the name and the 1-based transcript line where the analysis stops
// (0: it does not stop; -1: not stated); and DIR/cut-report.txt.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/generation_logs.h"
#include "support/transcript_builder.h"
#include "support/write_file.h"

namespace {

using klreport_test::bytes_t;
using lines_t = std::vector<std::string>;
using klreport_test::bcd;
using klreport_test::cdi_line;

struct case_s {
  std::string name;
  lines_t lines;
  int stop_line;  // 1-based; 0 complete, -1 not stated
  std::string eol = "\r\n";
};

void rows(bytes_t& log, std::initializer_list<unsigned> counts) {
  for (unsigned count : counts) klreport_test::append(log, klreport_test::pulse_count(count));
}

void put(bytes_t& log, std::initializer_list<std::uint8_t> record) { log.insert(log.end(), record); }

// The 1-based transcript line of log byte `at`: dumpline6 lines hold 32
// bytes each, right after the dump header.
int dumpline6_line(const lines_t& lines, std::size_t at) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "KORVA-LINTE Protokoll") return static_cast<int>(i + 2 + at / 32);
  }
  return -1;
}

// dumpline5: a blank line, then 16-byte lines addressed from 0x000; the log
// begins at 0x100.
int dumpline5_line(const lines_t& lines, std::size_t at) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "KORVA-LINTE Protokoll") return static_cast<int>(i + 3 + (0x100 + at) / 16);
  }
  return -1;
}

klreport_test::transcript_s firmware(const std::string& fw, const bytes_t& log) {
  klreport_test::transcript_s t;
  t.fw = fw;
  t.log = log;
  return t;
}

// The older record set on firmware 5.40: every record of the set, a serial
// number out of range and flag bytes the reader does not know.
case_s older_set() {
  bytes_t log;
  put(log, {0xFE, 0x00, 0x08, bcd(2), bcd(11), bcd(26)});  // 02.11.2026 08:00
  put(log, {0xF3});                                        // 10 minutes
  rows(log, {200, 210, 0, 190});
  put(log, {0xF4});  // 1 minute
  rows(log, {20, 4000, 70000});
  put(log, {0xFC});              // dose-rate overflow
  put(log, {0xFF, 0x1E, 0x00});  // one row of 30 minutes
  rows(log, {600, 20});
  put(log, {0xF0});  // 7 days
  rows(log, {1000000});
  put(log, {0xF1, 0xF2});  // 1 day, then 1 hour
  rows(log, {1200});
  put(log, {0xFE, 0x61, 0x07, bcd(3), bcd(11), bcd(26)});  // minutes out of range
  rows(log, {1200});
  klreport_test::transcript_s t = firmware("5.40", {});
  t.memory5.serial = 1234;
  t.memory5.flag1 = 0x12;
  t.memory5.log = log;
  return {"older-set", t.lines(), 0};
}

// A code the older set does not have ends the walk at its dump line.
case_s older_set_bad_code() {
  bytes_t log;
  put(log, {0xF3});
  rows(log, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29});
  const std::size_t bad = log.size();
  put(log, {0xF7});
  rows(log, {30});
  klreport_test::transcript_s t = firmware("5.40", {});
  t.memory5.log = log;
  const lines_t lines = t.lines();
  return {"older-set-bad-code", lines, dumpline5_line(lines, bad)};
}

// The letter form of the version, the oldest firmware read.
case_s letter_version() {
  bytes_t log;
  put(log, {0xF2});
  rows(log, {500, 700, 900});
  klreport_test::transcript_s t = firmware("2.0a", {});
  t.memory5.log = log;
  return {"letter-version", t.lines(), 0};
}

// The newer set on firmware 6.50: 5-byte timestamps, event flags, a reserved
// code, out-of-band intervals including one of length 0 whose pulses are
// carried into the next row.
case_s newer_set() {
  bytes_t log;
  put(log, {0xF5, 0xEF, 0x00, 0x18, bcd(13), bcd(11), bcd(26)});  // 13.11.2026 18:00
  put(log, {0xF5, 0x07});                                         // 10 minutes
  rows(log, {200, 180, 220});
  put(log, {0xF5, 0xF3});              // reserved, no entry
  put(log, {0xF5, 0xEE, 0x06, 0x00});  // one row of 60 seconds
  rows(log, {20});
  put(log, {0xFB});  // overflow and dose alarm
  put(log, {0xFF});  // all three events
  put(log, {0xF9});
  put(log, {0xF5, 0xEE, 0x00, 0x00});  // length 0: carried
  rows(log, {5, 3, 190});
  put(log, {0xF5, 0xEF, 0x00, 0x06, bcd(14), bcd(0x13), bcd(26)});  // month out of range
  rows(log, {210});
  return {"newer-set", firmware("6.50", log).lines(), 0};
}

// Rates above the last calibration item's limit have no dose rate.
case_s nan_rates() {
  bytes_t log;
  put(log, {0xF5, 0xEF, 0x00, 0x09, bcd(1), bcd(6), bcd(25)});
  put(log, {0xF5, 0x0A});  // 1 minute
  rows(log, {20, 20000, 25, 60000, 0});
  klreport_test::transcript_s t = firmware("6.50", log);
  t.calibration = {"KORVA-LINTE SoftCal", "B0 01 0000", cdi_line(0x00002000, 0x0000, 210, 1)};
  return {"nan-rates", t.lines(), 0};
}

// Firmware 7.09: 6-byte timestamps, two calibration sets and changes between
// them, diagnostic blocks, every calibration-set code.
case_s calibration_sets() {
  bytes_t log;
  put(log, {0xF5, 0xED, 0x30, 0x15, 0x09, bcd(20), bcd(12), bcd(26)});
  put(log, {0xF5, 0x09});  // 5 minutes
  rows(log, {100, 95});
  put(log, {0xF8, 0x06, 0x01, 0x02, 0x00, 0x3F, 0x11});  // diagnostic block
  put(log, {0xF5, 0xEB});                                // second set
  rows(log, {100, 4000});
  put(log, {0xFA, 0xFC});  // dose alarm, dose-rate alarm
  put(log, {0xF5, 0xEA});  // first set
  rows(log, {100});
  put(log, {0xF5, 0xEF});  // k = 5: second set
  rows(log, {101});
  put(log, {0xF5, 0xEA, 0xF5, 0xFF});  // first, then k = 21
  rows(log, {102});
  put(log, {0xF8, 0x01});  // empty diagnostic block
  put(log, {0xF5, 0x00});  // stopped
  put(log, {0xF5, 0x0B});  // 1 minute
  rows(log, {20});
  klreport_test::transcript_s t = firmware("7.09", log);
  t.calibration = {"KORVA-LINTE SoftCal gueltig",         "B8 00 02 02 05", cdi_line(0x00008000, 0x0000, 1700, 1),
                   cdi_line(0x00400000, 0x0010, 1700, 1), "00 00 02 02 00", cdi_line(0x00008000, 0x0000, 1200, 1),
                   cdi_line(0x00400000, 0x0010, 1200, 1)};
  return {"calibration-sets", t.lines(), 0};
}

// Logging stopped, then a row: the interval is undefined.
case_s stopped() {
  bytes_t log;
  put(log, {0xF5, 0x09});
  rows(log, {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100});
  put(log, {0xF5, 0x00});
  const std::size_t bad = log.size();
  rows(log, {100});
  const lines_t lines = firmware("7.09", log).lines();
  return {"stopped", lines, dumpline6_line(lines, bad)};
}

// The valid-byte count ends inside a record.
case_s premature_end() {
  bytes_t log;
  put(log, {0xF5, 0x07});
  rows(log, {200, 201});
  put(log, {0x3A});
  klreport_test::transcript_s t = firmware("6.50", log);
  const lines_t lines = t.lines();
  return {"premature-end", lines, dumpline6_line(lines, log.size() - 1)};
}

// A dump line garbled on the serial line fails its checksum.
case_s checksum() {
  bytes_t log;
  put(log, {0xF5, 0x09});
  for (int i = 0; i < 40; ++i) rows(log, {100});
  lines_t lines = firmware("7.09", log).lines();
  const int garbled = dumpline6_line(lines, 40);
  std::string& line = lines[static_cast<std::size_t>(garbled - 1)];
  line[5] = line[5] == '0' ? '1' : '0';
  return {"checksum", lines, garbled};
}

case_s version_error() { return {"version-error", {"v", "Version 6.10", "b"}, 2}; }

case_s no_dump() { return {"no-dump", {"v", firmware("7.09", {}).version_line(), "h", "HW"}, 4}; }

case_s empty() { return {"empty", {}, 0 /* no line to stop at */}; }

// A CSV report fed back in: no "v" or "b" command line.
case_s not_transcript() {
  return {
      "not-transcript", {"date;time;puls;interval[s];dH/dt[uSv/h];comment", "20.12.2026;09:20:30;94;300;0.101;"}, -1};
}

case_s row_overflow() { return {"row-overflow", lines_t(2486, "x"), 2486}; }

case_s col_overflow() { return {"col-overflow", {"v", "Version 7.09", "s", std::string(123, 'y')}, 4}; }

// Device text is 8-bit: a status line with Latin-1 bytes, longer than the
// text report's line holds; LF line ends as some hosts record them.
case_s latin1_status() {
  bytes_t log;
  put(log, {0xF5, 0x09});
  rows(log, {100, 101, 102});
  klreport_test::transcript_s t = firmware("7.23", log);
  t.status =
      "Akku 3.91V 21\xB0"
      "C \xE4\xF6\xFC " +
      std::string(100, '=');
  case_s c{"latin1-status", t.lines(), 0};
  c.eol = "\n";
  return c;
}

// A timestamp that sets the clock back into the last row, and rows before
// any timestamp: both clock anomalies, in a log that decodes whole.
case_s clock_anomalies() {
  bytes_t log;
  put(log, {0xF5, 0x07});                                         // 10 minutes
  rows(log, {100, 101});                                          // the clock is not set yet
  put(log, {0xF5, 0xEF, 0x00, 0x18, bcd(13), bcd(11), bcd(26)});  // 13.11.2026 18:00
  rows(log, {200, 180, 220});
  put(log, {0xF5, 0xEF, 0x15, 0x18, bcd(13), bcd(11), bcd(26)});  // 18:15, within the last row
  rows(log, {210, 190});
  return {"clock-anomalies", firmware("6.50", log).lines(), 0};
}

// Events (0xFF, three each) and then rows to the end of the largest log: the
// CSV and text reports reach their limit and are cut. Not in cases.tsv, whose
// transcripts have whole reports.
case_s cut_report() {
  bytes_t log = {0xF5, 8};
  log.insert(log.end(), 62001, 0xFF);
  while (log.size() < 65535) put(log, {0x00, 0x64});
  return {"cut-report", firmware("7.09", log).lines(), 0};
}

bool write_cases(const std::vector<std::string>& dir) {
  const std::vector<case_s> cases{
      older_set(),      older_set_bad_code(), letter_version(), newer_set(),     nan_rates(),      calibration_sets(),
      stopped(),        premature_end(),      checksum(),       version_error(), no_dump(),        empty(),
      not_transcript(), row_overflow(),       col_overflow(),   latin1_status(), clock_anomalies()};
  klreport_test::files_t files;
  std::string manifest;
  for (const case_s& c : cases) {
    files.emplace_back(c.name + ".txt", klreport_test::join(c.lines, c.eol));
    manifest += c.name + "\t" + std::to_string(c.stop_line) + "\n";
  }
  const case_s cut = cut_report();
  files.emplace_back(cut.name + ".txt", klreport_test::join(cut.lines, cut.eol));
  files.emplace_back("cases.tsv", manifest);
  return klreport_test::write_files(dir[0], files);
}

}  // namespace

int main(int argc, char** argv) {
  return klreport_test::generator_main(argc, argv, 1, "klreport_py_transcripts DIR", write_cases);
}
