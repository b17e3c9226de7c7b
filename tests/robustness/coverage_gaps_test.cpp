// Behaviour that the coverage measurement showed no other test reaching:
// serial numbers at the edges of what strtoul reads in 32 bits, and data
// rows written while the report buffer runs full.
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "support/report_difference.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::transcript_s;
using UnmanagedWrap::MyKLNativeWrapper;

constexpr std::size_t kReportLimit = 4194175;

using klreport_test::difference;

struct serial_s {
  const char* sn;
  bool bad;  // raised as bad data before the serial-number line
};

// The serial number is read as a 32-bit strtoul reads it: leading white
// space is skipped, a minus sign negates in 32 bits, a value beyond 32 bits
// saturates to 0xFFFFFFFF, reading stops at the first non-digit. Only 6240 to
// 150000 passes; the text is reported as it stands either way.
const serial_s kSerials[] = {
    {"6240", false},
    {"150000", false},
    {"006240", false},
    {"\v7000", false},
    {"\f150000", false},
    {"6239", true},
    {"150001", true},
    {"0", true},
    {"-1", true},
    {"-6240", true},
    {"-4294961056", false},  // -(2^32 - 6240) is 6240 in 32 bits
    {"4294973536", true},    // 2^32 + 6240 saturates instead of wrapping to 6240
    {"99999999999999999999999", true},
    {"0x1A00", true},  // decimal only: reads 0
    {"7000x", false},
    {"x7000", true},
};

class SerialNumber : public ::testing::TestWithParam<serial_s> {};

TEST_P(SerialNumber, IsRangeTestedAndReportedAsItStands) {
  const serial_s& c = GetParam();
  transcript_s t;
  t.sn = c.sn;
  MyKLNativeWrapper w;
  const std::string text = w.ParseReport(t.text(), true);
  const std::string line = std::string("Device S/N : ") + c.sn + "\r\n";
  const std::string after_suffix = "Flags      : 5\r\n";
  EXPECT_NE(text.find(after_suffix + (c.bad ? "Bad data  : \r\n" : "") + line), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Edges, SerialNumber, ::testing::ValuesIn(kSerials));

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
  gmtime_r(&t, &broken_down);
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

const std::string kDeviceLines =
    "Dump info  : Version 7.09CA05 012345 FFFF 24.12.2026 12:00:00\r\n"
    "Device fw  : 7.09CA05\r\n"
    "Tube in fw : ZP 1401\r\n"
    "Device type: Akku\r\n"
    "Flags      : 5\r\n"
    "Device S/N : 012345\r\n"
    "Dump date  : 24.12.2026\r\n"
    "Dump time  : 12:00:00\r\n"
    "CPU/HW info: HW-Rev3\r\n"
    "StatC      : ST 00\r\n"
    "Tube in cal: ZP 1401\r\n"
    "Valid bytes: 65535\r\n";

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
