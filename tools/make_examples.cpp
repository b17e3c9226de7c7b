// Writes the bundled example transcripts and the reports expected of them:
// for every example <name>.txt (the transcript as a host records it, CR LF
// line ends), <name>.csv and <name>.report.txt (the CSV and formatted-text
// reports, byte for byte as the library makes them) and <name>.check.txt
// (what "klreport --check" prints), <name>.svg and <name>.html (the plot
// and the page of the C interface's picture formats).
//
//   klreport_make_examples DIR
//
// Run it through scripts/regenerate-examples, then read every report before
// committing it: the tests hold the library to these files.
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/generation_logs.h"
#include "support/transcript_builder.h"
#include "support/write_file.h"

namespace {

using klreport_test::bytes_t;
using lines_t = std::vector<std::string>;
using klreport_test::cdi_line;
using klreport_test::write_file;

// The pulse counts come from a fixed linear congruential generator, so that
// every build writes the same bytes.
class counts_s {
 public:
  explicit counts_s(std::uint32_t seed) : state_(seed) {}
  // A count within `spread` of `mean`.
  std::uint64_t around(std::uint64_t mean, std::uint64_t spread) {
    state_ = state_ * 1664525U + 1013904223U;
    return mean - spread + (state_ >> 8) % (2 * spread + 1);
  }

 private:
  std::uint32_t state_;
};

// The log memory as the detector fills it.
class log_s {
 public:
  explicit log_s(std::uint32_t seed) : counts_(seed) {}
  void put(std::initializer_list<std::uint8_t> record) { bytes_.insert(bytes_.end(), record); }
  // A pulse-count record of `count` (klreport_test::pulse_count).
  void pulses(std::uint64_t count) { klreport_test::append(bytes_, klreport_test::pulse_count(count)); }
  // `rows` data rows of about `mean` pulses each.
  void rows(int rows, std::uint64_t mean, std::uint64_t spread) {
    for (int i = 0; i < rows; ++i) pulses(counts_.around(mean, spread));
  }
  const bytes_t& bytes() const { return bytes_; }

 private:
  bytes_t bytes_;
  counts_s counts_;
};

void append(lines_t& to, const lines_t& lines) { to.insert(to.end(), lines.begin(), lines.end()); }

// Firmware 5.40: the older record set, a dumpline5 dump of the whole memory
// with the serial number and flags in front of the log, built-in conversion
// table. Two days of logging with a source check in between.
lines_t fw540() {
  log_s log(540);
  log.put({0xFE, 0x00, 0x08, 0x02, 0x11, 0x26});  // 02.11.2026 08:00
  log.put({0xF3});                                // 10 minutes
  log.rows(48, 200, 25);
  log.put({0xF4});  // 1 minute
  log.rows(10, 20, 5);
  log.rows(12, 3000, 800);
  log.put({0xFC});  // dose-rate overflow
  log.rows(6, 20, 5);
  log.put({0xFF, 0x1E, 0x00});  // one row of 30 minutes
  log.rows(1, 600, 40);
  log.put({0xF3});
  log.rows(30, 200, 25);
  log.put({0xFE, 0x30, 0x07, 0x03, 0x11, 0x26});  // 03.11.2026 07:30
  log.put({0xF2});                                // 1 hour
  log.rows(24, 1200, 60);

  klreport_test::transcript_s t;
  t.fw = "5.40";
  t.memory5.serial = 23817;
  t.memory5.flag1 = 0x5A;
  t.memory5.flag2 = 0xA5;
  t.memory5.log = log.bytes();
  lines_t lines{"readout 04.11.2026 08:02 - port /dev/ttyUSB0, 9600 baud", "", "v", t.version_line(), "", "b"};
  append(lines, {"KORVA-LINTE Protokoll"});
  append(lines, t.dump_lines());
  append(lines, {"", "readout finished"});
  return lines;
}

// Firmware 6.50: the newer record set with 5-byte timestamps, a dumpline6
// dump, a calibration block of two items (the second corrects for dead time
// from a count rate of 64 per second on). The first "v" got the standard
// answer and was sent again.
lines_t fw650() {
  log_s log(650);
  log.put({0xF5, 0xEF, 0x00, 0x18, 0x13, 0x11, 0x26});  // 13.11.2026 18:00
  log.put({0xF5, 0x07});                                // 10 minutes
  log.rows(60, 200, 25);
  log.put({0xF5, 0xF3});              // reserved, no entry
  log.put({0xF5, 0xEE, 0x06, 0x00});  // one row of 60 seconds
  log.rows(1, 20, 5);
  log.put({0xF5, 0x0A});  // 1 minute
  log.rows(10, 20, 5);
  log.rows(8, 2000, 300);
  log.rows(6, 6000, 1000);
  log.put({0xFB});  // overflow and dose alarm
  log.put({0xFA});  // overflow
  log.rows(4, 20, 5);
  log.put({0xF5, 0xEF, 0x00, 0x06, 0x14, 0x11, 0x26});  // 14.11.2026 06:00
  log.put({0xF5, 0x05});                                // 1 hour
  log.rows(24, 1200, 60);
  log.put({0xF5, 0x07});  // 10 minutes
  log.rows(9, 200, 25);

  klreport_test::transcript_s t;
  t.fw = "6.50";
  t.suffix = "LB01";
  t.sn = "031204";
  t.date = "15.11.2026";
  t.time = "07:41:09";
  t.log = log.bytes();
  lines_t lines{"readout 15.11.2026 07:41 - port COM3, 9600 baud", "", "v", "Standard", "v", t.version_line(), ""};
  append(lines, {"c", "KORVA-LINTE SoftCal", "B0 02 0002"});
  append(lines, {cdi_line(0x00001000, 0x0000, 210, 1), cdi_line(0xFFFFFFFF, 0x0040, 210, 1)});
  append(lines, {"", "b", "KORVA-LINTE Protokoll"});
  append(lines, t.dump_lines());
  append(lines, {"", "readout finished"});
  return lines;
}

// Firmware 7.09: "h" and "s" sections, 6-byte timestamps, diagnostic blocks,
// two calibration sets (adjust value +5) and changes between them in the log.
lines_t fw709() {
  log_s log(709);
  log.put({0xF5, 0xED, 0x30, 0x15, 0x09, 0x20, 0x12, 0x26});  // 20.12.2026 09:15:30
  log.put({0xF5, 0x09});                                      // 5 minutes
  log.rows(96, 100, 15);
  log.put({0xF8, 0x06, 0x01, 0x02, 0x00, 0x3F, 0x11});  // diagnostic block
  log.put({0xF5, 0x0B});                                // 1 minute
  log.put({0xF5, 0xEB});                                // second calibration set
  log.rows(30, 20, 5);
  log.rows(10, 4500, 800);
  log.put({0xFA});  // dose alarm
  log.put({0xFC});  // dose-rate alarm
  log.rows(10, 20, 5);
  log.put({0xF5, 0xEA});              // first calibration set
  log.put({0xF5, 0xEE, 0x12, 0x00});  // one row of 180 seconds
  log.rows(1, 60, 8);
  log.put({0xF5, 0xED, 0x00, 0x20, 0x18, 0x20, 0x12, 0x26});  // 20.12.2026 18:20:00
  log.put({0xF5, 0x06});                                      // 1 hour
  log.rows(6, 1200, 60);
  log.put({0xF8, 0x01});  // empty diagnostic block
  log.put({0xF5, 0x09});  // 5 minutes
  log.rows(36, 100, 15);

  klreport_test::transcript_s t;
  t.fw = "7.09";
  t.suffix = "CA05";
  t.sn = "104233";
  t.date = "21.12.2026";
  t.time = "03:27:51";
  t.log = log.bytes();
  lines_t lines{"readout 21.12.2026 03:27 - port /dev/ttyACM0, 115200 baud", "", "v", t.version_line()};
  append(lines, {"", "h", "CPU/HW rev 3.2", "", "s", "Akku 3.91V 21C", ""});
  append(lines, {"c", "KORVA-LINTE SoftCal gueltig", "B8 00 02 02 05"});
  append(lines, {cdi_line(0x00008000, 0x0000, 1700, 1), cdi_line(0x00400000, 0x0010, 1700, 1)});
  append(lines, {"00 00 02 02 00", cdi_line(0x00008000, 0x0000, 1200, 1), cdi_line(0x00400000, 0x0010, 1200, 1)});
  append(lines, {"", "b", "KORVA-LINTE Protokoll"});
  append(lines, t.dump_lines());
  append(lines, {"", "readout finished"});
  return lines;
}

void append_text(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

// The text of a klreport_report format, as its sink receives it.
std::string report_text(const std::string& transcript, std::int32_t format) {
  std::string text;
  klreport_report(transcript.data(), transcript.size(), format, 0, append_text, &text, nullptr);
  return text;
}

// The transcript and its three reports; refuses a transcript that does not
// decode to its end.
bool write_example(const std::string& dir, const std::string& name, const lines_t& lines) {
  const std::string transcript = klreport_test::join(lines);
  UnmanagedWrap::MyKLNativeWrapper reader;
  const std::int32_t result = reader.PreCheckReport(transcript);
  if (result != 0) {
    std::fprintf(stderr, "%s: the pre-check ends with %d:\n%s", name.c_str(), static_cast<int>(result),
                 UnmanagedWrap::MyKLNativeWrapper::MyStrBuffer.c_str());
    return false;
  }
  const int rows = reader.GetRowCount();
  char check[96];
  std::snprintf(check, sizeof check, "result: %d\nrows: %d\ninterval: %d\n", static_cast<int>(result), rows,
                static_cast<int>(reader.GetInterval()));
  const std::string base = dir + "/" + name;
  const bool ok =
      write_file(base + ".txt", transcript) && write_file(base + ".csv", reader.ParseReport(transcript, false)) &&
      write_file(base + ".report.txt", reader.ParseReport(transcript, true)) &&
      write_file(base + ".check.txt", check) && write_file(base + ".svg", report_text(transcript, KLREPORT_SVG)) &&
      write_file(base + ".html", report_text(transcript, KLREPORT_HTML));
  if (ok) std::printf("%s.txt: %zu lines, %d rows\n", base.c_str(), lines.size(), rows);
  return ok;
}

bool write_examples(const std::vector<std::string>& dir) {
  return write_example(dir[0], "fw540-dumpline5", fw540()) && write_example(dir[0], "fw650-dumpline6", fw650()) &&
         write_example(dir[0], "fw709-two-sets", fw709());
}

}  // namespace

int main(int argc, char** argv) {
  return klreport_test::generator_main(argc, argv, 1, "klreport_make_examples DIR", write_examples);
}
