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

#include "support/transcript_builder.h"
#include "support/write_file.h"

namespace {

using klreport_test::bcd;
using klreport_test::pulse_record;
using klreport_test::transcript_s;
using bytes_t = std::vector<std::uint8_t>;

void append(bytes_t& to, const bytes_t& from) { to.insert(to.end(), from.begin(), from.end()); }

void rows(bytes_t& log, int n, std::uint32_t exponent, std::uint32_t mantissa) {
  for (int i = 0; i < n; ++i) append(log, pulse_record(exponent, (mantissa + 7U * static_cast<unsigned>(i)) & 0x7FFU));
}

// The older record set: intervals, timestamps, an out-of-band interval,
// an overflow, and counts over the exponent range.
bytes_t older_log() {
  bytes_t log = {0xF3, 0xFE, bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)};
  rows(log, 6, 0, 100);
  log.insert(log.end(), {0xFF, 0x05, 0x00, 0xFC});
  rows(log, 2, 1, 30);
  log.insert(log.end(), {0xF4});
  rows(log, 4, 4, 2000);
  log.insert(log.end(), {0xFE, bcd(0), bcd(6), bcd(25), bcd(12), bcd(26), 0xF2});
  rows(log, 3, 0, 1200);
  append(log, pulse_record(29, 2047));
  return log;
}

// The newer record set for firmware `v`, with the records it knows.
bytes_t newer_log(double v) {
  const bool seven = v >= 7.0005;
  const std::uint8_t ten_minutes = seven ? 8 : 7;
  bytes_t log = {0xF5, ten_minutes};
  if (seven) {
    log.insert(log.end(), {0xF5, 0xED, bcd(5), bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)});
  } else {
    log.insert(log.end(), {0xF5, 0xEF, bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)});
  }
  rows(log, 6, 0, 100);
  log.insert(log.end(), {0xF5, 0xEE, 0x03, 0x00});  // 30 s out of band
  rows(log, 2, 2, 55);
  log.insert(log.end(), {0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF});
  if (v >= 6.9) log.insert(log.end(), {0xF8, 0x03, 0xAA, 0xBB});  // diagnostic block
  if (v < 6.9) log.insert(log.end(), {0xF5, 0xF3});               // reserved, skipped
  if (v > 7.08) log.insert(log.end(), {0xF5, 0xEB});              // second calibration set
  log.insert(log.end(), {0xF5, 0xEE, 0x00, 0x00});                // out of band, length 0
  rows(log, 3, 3, 2047);
  if (v > 7.08) log.insert(log.end(), {0xF5, 0xEA});
  if (seven) {
    log.insert(log.end(), {0xF5, 0x00});  // logging stopped
    log.insert(log.end(), {0xF5, 0xED, bcd(0), bcd(0), bcd(6), bcd(25), bcd(12), bcd(26), 0xF5, 0x0B});
  } else {
    log.insert(log.end(), {0xF5, 0xEF, bcd(0), bcd(6), bcd(25), bcd(12), bcd(26), 0xF5, 0x0A});
  }
  rows(log, 5, 0, 20);
  return log;
}

transcript_s for_firmware(const std::string& fw) {
  transcript_s t;
  t.fw = fw;
  const double v = klreport_test::fw_number(fw);
  t.log = v < 5.99 ? older_log() : newer_log(v);
  if (v < 5.99) t.memory5.log = t.log;
  return t;
}

// A first calibration set whose one item ends at rate 1000: higher rates
// have no dose rate.
std::vector<std::string> short_first_set() {
  return {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 00", klreport_test::cdi_line(1000, 0, 0x2000, 1),
          "00 00 01 00 00", klreport_test::cdi_line(0xFFFFFFFFU, 0, 0x2000, 2)};
}

std::vector<std::pair<std::string, std::string>> cases() {
  std::vector<std::pair<std::string, std::string>> out;
  const char* const generations[] = {"2.0a", "2.23",  "4.09",  "5.29",  "5.30",  "5.34",  "5.38",  "5.99",
                                     "6.00", "6.006", "6.011", "6.012", "6.020", "6.021", "6.062", "6.081",
                                     "6.90", "7.000", "7.001", "7.022", "7.023", "7.08",  "7.09"};
  for (const char* fw : generations) out.emplace_back("fw-" + std::string(fw), for_firmware(fw).text());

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
  append(set_back.log, {0xF5, 0xED, bcd(0), bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)});
  rows(set_back.log, 3, 0, 40);
  out.emplace_back("clock-set-back", set_back.text());
  transcript_s set_back5 = for_firmware("5.30");
  append(set_back5.log, {0xFE, bcd(50), bcd(6), bcd(25), bcd(12), bcd(26)});  // behind the rows before it
  rows(set_back5.log, 2, 0, 40);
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
  if (argc != 2) {
    std::fprintf(stderr, "usage: klreport_make_transcripts DIR\n");
    return 2;
  }
  for (const auto& c : cases()) {
    if (!klreport_test::write_file(std::string(argv[1]) + "/" + c.first + ".txt", c.second)) return 1;
  }
  return 0;
}
