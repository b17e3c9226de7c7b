// Writes transcripts that the checks of the SVG and HTML pictures run the
// command on, besides the bundled examples:
//
//   full-log.txt     a log as full as the detector's memory, one alarm in it
//   device-text.txt  hardware and status lines holding every byte but LF, CR
//   stopped.txt      a log whose analysis stops at a bad record
//   garbled.txt      a log garbled in one dump line, for --salvage
//   clock-anomalies.txt  rows before the first timestamp, and a clock set back
//   hourly-months.txt  three months of hourly rows, two days and a half missing
//   hourly-years.txt  a full log of hourly rows
//   ten-second-rows.txt  a full log of 10-second rows
//   many-events.txt  a log of nothing but alarms and overflows, as full as it can be
//   events-among-rows.txt  a full log of rows, each followed by two alarms and an overflow
//
//   klreport_make_samples DIR
#include <cstdio>
#include <string>
#include <vector>

#include "support/picture_logs.h"
#include "support/write_file.h"

namespace {

std::string stopped() {
  klreport_test::transcript_s t = klreport_test::full_log();
  t.log.resize(4000);
  t.log[3000] = 0xF1;  // no record begins with 0xF1: the walk stops there
  return t.text();
}

// The checksum of the 81st dump line is wrong: --salvage gives the rows of
// the 80 lines before it.
std::string garbled() {
  klreport_test::transcript_s t = klreport_test::full_log();
  t.log.resize(4000);
  std::vector<std::string> lines = t.lines();
  std::string& bad = lines[lines.size() - t.dump_lines().size() + 80];
  bad.back() = bad.back() == '0' ? '1' : '0';
  return klreport_test::join(lines);
}

bool write_samples(const std::vector<std::string>& dir) {
  return klreport_test::write_files(dir[0],
                                    {{"full-log", klreport_test::full_log().text()},
                                     {"device-text", klreport_test::hostile_device_text()},
                                     {"stopped", stopped()},
                                     {"garbled", garbled()},
                                     {"clock-anomalies", klreport_test::clock_anomalies().text()},
                                     {"hourly-months", klreport_test::hourly_months().text()},
                                     {"hourly-years", klreport_test::hourly_years().text()},
                                     {"ten-second-rows", klreport_test::ten_second_rows().text()},
                                     {"many-events", klreport_test::many_events().text()},
                                     {"events-among-rows", klreport_test::events_among_rows().text()},
                                     {"sets-back-and-forth", klreport_test::sets_back_and_forth().text()},
                                     {"peak-on-change", klreport_test::peak_on_change().text()},
                                     {"stop-beside-set", klreport_test::stop_beside_set().text()},
                                     {"peak-first", klreport_test::lone_peak(0).text()},
                                     {"peak-middle", klreport_test::lone_peak(200).text()},
                                     {"peak-last", klreport_test::lone_peak(400).text()}},
                                    ".txt");
}

}  // namespace

int main(int argc, char** argv) {
  return klreport_test::generator_main(argc, argv, 1, "klreport_make_samples DIR", write_samples);
}
