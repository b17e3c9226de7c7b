// Writes readout transcripts for the checks of the formats made from the
// records: one per firmware generation, whose log uses every record its set
// knows, and transcripts of the cases that matter to a reader of the output
// (8-bit device text, rows without a dose rate, bad data, runs that stop,
// overflows, the largest logs).
//
//   klreport_make_transcripts DIR
//
// The test suite runs it into its build folder; nothing of it is committed.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/generation_logs.h"
#include "support/transcript_builder.h"
#include "support/write_file.h"

namespace {

using klreport_test::append;
using klreport_test::bcd;
using klreport_test::bytes_t;
using klreport_test::pulse_record;
using klreport_test::transcript_s;

// `n` pulse counts of `exponent`, the mantissas stepping from `mantissa`.
bytes_t rows(int n, std::uint32_t exponent, std::uint32_t mantissa) {
  bytes_t log;
  for (int i = 0; i < n; ++i) append(log, pulse_record(exponent, (mantissa + 7U * static_cast<unsigned>(i)) & 0x7FFU));
  return log;
}

// The older set's log ends in rows over the exponent range, a second
// timestamp, a 1-hour interval and more rows.
bytes_t older_last_rows(double v) {
  bytes_t last = rows(4, 4, 2000);
  append(last, klreport_test::timestamp_record(v, 0, 0, 6, 25, 12, 26));
  append(last, {0xF2});
  append(last, rows(3, 0, 1200));
  return last;
}

// The newer set goes on after the log of every record: back to the first
// calibration set, logging stopped (7.x), a second timestamp, a 1-minute
// interval and more rows.
bytes_t newer_tail(double v) {
  bytes_t tail;
  if (v > 7.08) append(tail, {0xF5, 0xEA});
  if (v >= 7.0005) append(tail, {0xF5, 0x00});
  append(tail, klreport_test::timestamp_record(v, 0, 0, 6, 25, 12, 26));
  append(tail, klreport_test::interval_record(v, 60));
  append(tail, rows(5, 0, 20));
  return tail;
}

transcript_s for_firmware(const std::string& fw) {
  const double v = klreport_test::fw_number(fw);
  transcript_s t = klreport_test::every_record_transcript(
      fw, {rows(6, 0, 100), rows(2, 1, 30), {}, older_last_rows(v)},
      {rows(6, 0, 100), rows(2, 2, 55), {0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF}, rows(3, 3, 2047)});
  if (!klreport_test::older_record_set(v)) append(t.log, newer_tail(v));
  return t;
}

// A first calibration set whose one item ends at rate 1000: higher rates
// have no dose rate.
std::vector<std::string> short_first_set() {
  return {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 00", klreport_test::cdi_line(1000, 0, 0x2000, 1),
          "00 00 01 00 00", klreport_test::cdi_line(0xFFFFFFFFU, 0, 0x2000, 2)};
}

klreport_test::files_t cases() {
  klreport_test::files_t out;
  for (const char* fw : klreport_test::kGenerations) out.emplace_back("fw-" + std::string(fw), for_firmware(fw).text());

  transcript_s bytes = for_firmware("7.09");
  bytes.hw = "CPU \"3\" \\ back\xB5\xE4\xFF\x80\x01\x1F\x7F\tend";
  bytes.status =
      "Akku 3,9V 21\xB0"
      "C";
  out.emplace_back("device-text-8-bit", bytes.text());

  transcript_s long_lines = for_firmware("7.09");
  long_lines.hw = std::string(120, 'h');
  long_lines.status = std::string(113, 's');
  out.emplace_back("device-lines-long", long_lines.text());

  transcript_s no_rate = for_firmware("7.09");
  no_rate.calibration = short_first_set();
  out.emplace_back("rows-without-dose-rate", no_rate.text());

  transcript_s bad_time = for_firmware("7.09");
  bad_time.log.insert(bad_time.log.begin() + 2, {0xF5, 0xED, 0x99, 0x99, 0x99, 0x00, 0x13, 0x26});
  out.emplace_back("bad-timestamp", bad_time.text());

  transcript_s bad_fields = for_firmware("7.09");
  bad_fields.suffix = "XZ5";
  bad_fields.sn = "000001";
  out.emplace_back("bad-version-fields", bad_fields.text());

  transcript_s bad_flags = for_firmware("5.30");
  bad_flags.memory5.serial = 1234;
  bad_flags.memory5.flag1 = 0x12;
  bad_flags.memory5.flag2 = 0x34;
  out.emplace_back("dumpline5-bad-flags-and-serial", bad_flags.text());

  // Clock anomalies: rows before the first timestamp, and timestamps that
  // set the clock back, in both record sets.
  transcript_s set_back = for_firmware("7.09");
  set_back.log.insert(set_back.log.begin(), {0xF5, 0x08, 0x00, 0x10, 0x00, 0x10});  // two rows, clock unset
  append(set_back.log, klreport_test::timestamp_record(7.09, 0, 30, 12, 24, 12, 26));
  append(set_back.log, rows(3, 0, 40));
  out.emplace_back("clock-set-back", set_back.text());
  transcript_s set_back5 = for_firmware("5.30");
  append(set_back5.log, klreport_test::timestamp_record(5.30, 0, 50, 6, 25, 12, 26));  // behind the rows before it
  append(set_back5.log, rows(2, 0, 40));
  set_back5.memory5.log = set_back5.log;
  out.emplace_back("clock-set-back-older-set", set_back5.text());

  // 32766 rows, the most a log holds, and a log of 196605 events, whose CSV
  // report is cut at its limit while the records' formats have none.
  transcript_s largest = for_firmware("7.09");
  largest.log = {0xF5, 8};
  for (int i = 0; i < 16382; ++i) {
    append(largest.log, pulse_record(1, 7 + static_cast<unsigned>(i % 50)));
    append(largest.log, pulse_record(9, 1500));
  }
  out.emplace_back("largest-log-of-rows", largest.text());
  transcript_s events = for_firmware("7.09");
  events.log = bytes_t(65535, 0xFF);
  out.emplace_back("largest-log-of-events", events.text());

  // Runs that stop.
  std::string checksum = for_firmware("7.09").text();
  const std::size_t dump_end = checksum.rfind("\r\n", checksum.size() - 3);
  checksum[dump_end - 1] ^= 1;  // the checksum of the last dump line
  out.emplace_back("stop-checksum", checksum);
  transcript_s premature = for_firmware("7.09");
  premature.log.insert(premature.log.end(), {0xF5});
  out.emplace_back("stop-premature-end", premature.text());
  const std::string full = for_firmware("6.50").text();
  out.emplace_back("stop-end-of-dump", full.substr(0, full.size() / 2));
  out.emplace_back("stop-empty", "");
  out.emplace_back("row-overflow", std::string(2486, '\n'));
  out.emplace_back("col-overflow", "v\r\n\r\n" + std::string(123, 'x') + "\r\n");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  return klreport_test::generator_main(
      argc, argv, 1, "klreport_make_transcripts DIR",
      [](const std::vector<std::string>& dir) { return klreport_test::write_files(dir[0], cases(), ".txt"); });
}
