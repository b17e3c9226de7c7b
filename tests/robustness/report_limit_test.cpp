// Data rows written while the report buffer runs full: the report is cut
// inside a row, after exactly as many characters as the buffer holds, and
// the pre-check still counts every row.
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/default_report.h"
#include "support/host.h"
#include "support/report_difference.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::difference;
using klreport_test::kReportLimit;
using klreport_test::transcript_s;
using UnmanagedWrap::MyKLNativeWrapper;

// Rows written while the buffer runs full: a log of 600 s, `events` bytes
// 0xFF (an overflow and two alarms each), then rows of 100 pulses to the end
// of the largest log. The events bring the report near its limit; the rows
// cross it.
transcript_s events_then_rows(std::size_t events) {
  transcript_s t;
  t.log = {0xF5, 8};
  t.log.insert(t.log.end(), events, 0xFF);
  while (t.log.size() < 65535) t.log.insert(t.log.end(), {0x00, 0x64});
  return t;
}

std::string time_text(std::int64_t seconds, bool csv) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm broken_down{};
  klreport_test::c_library_utc(t, &broken_down);
  char text[32];
  std::strftime(text, sizeof text, csv ? "%d.%m.%Y;%H:%M:%S;" : "%d.%m.%Y  %H:%M:%S ", &broken_down);
  return text;
}

std::string expected_log(std::size_t events, bool csv) {
  const std::string event_lines =
      csv ? ";;;;;dH/dt overflowed\r\n;;;;;H alarm fired\r\n;;;;;dH/dt alarm fired\r\n"
          : "\t\t      dH/dt overflowed\r\n\t\t      H alarm fired\r\n\t\t      dH/dt alarm fired\r\n";
  std::string out = csv ? "" : "                      Protocol interval now 600 sec\r\n";
  out.reserve(kReportLimit + 200);
  for (std::size_t i = 0; i < events; ++i) out += event_lines;
  // R = (512 * 100 + 300) / 600 = 85 with the default calibration: 680 / 65536.
  const std::string row = csv ? "100;600;0.010376;\r\n" : "     100 pulses in     600s, dH/dt =    0.010376 uSv/h\r\n";
  for (std::int64_t k = 1; out.size() < kReportLimit; ++k) out += time_text(600 * k, csv) + row;
  return out;
}

const std::string kDeviceLines = klreport_test::default_device_text(65535);

TEST(RowsAtTheBufferLimit, CsvReportIsCutInsideTheRows) {
  // 49 + 62001 * 67 characters of header and events leave room for 1027 rows
  // of 39 characters and 6 characters of the next.
  MyKLNativeWrapper w;
  const std::string csv = w.ParseReport(events_then_rows(62001).text(), false);
  const std::string expected = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n" + expected_log(62001, true);
  EXPECT_EQ(difference(csv, expected.substr(0, kReportLimit)), "");
}

TEST(RowsAtTheBufferLimit, TextReportIsCutInsideTheRowsAndCountsThemAll) {
  // 59 + 296 + 53 + 50001 * 76 characters before the rows leave room for 5112
  // rows of 77 characters; the pre-check counts all 7766.
  const std::string transcript = events_then_rows(50001).text();
  MyKLNativeWrapper w;
  EXPECT_EQ(w.PreCheckReport(transcript), 0);
  EXPECT_EQ(w.GetRowCount(), 7766);
  const std::string text = MyKLNativeWrapper::MyStrBuffer;
  ASSERT_EQ(text.size(), kReportLimit);
  EXPECT_EQ(text.substr(57, 2), "\r\n");  // the 57 characters of the analyser's identification
  EXPECT_EQ(difference(text.substr(59), (kDeviceLines + expected_log(50001, false)).substr(0, kReportLimit - 59)), "");
}

}  // namespace
