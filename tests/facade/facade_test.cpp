/*
 * Checks MyKLNativeWrapper by feeding it transcripts built in memory and comparing codes, counts
 * and report text with worked values. PreCheckReport returns a code and leaves a row count and an
 * interval in its instance, while ParseReport yields the report itself and sets those counts back
 * to zero. Both also leave their text in the static MyStrBuffer, which all instances share and
 * which a new instance empties. A test that needs an earlier text must therefore copy it before
 * the next call.
 */
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/transcript_builder.h"

namespace {

using UnmanagedWrap::MyKLNativeWrapper;

const std::string kHeader = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";

// Firmware 7.09 with the default calibration (dose rate = R / 8192, R the
// rate in 1/512 pulses per second): 600 s, one row, then 60 s, two rows.
klreport_test::transcript_s two_intervals() {
  klreport_test::transcript_s t;
  const auto row = [&t](std::uint32_t pulses) {
    const std::vector<std::uint8_t> r = klreport_test::pulse_record(0, pulses);
    t.log.insert(t.log.end(), r.begin(), r.end());
  };
  // An interval record governs the rows after it until the next one, so the order of these appends
  // decides which interval each row gets.
  t.log = {0xF5, 8};                      // 600 s
  row(100);                               // R = (512 * 100 + 300) / 600 = 85
  t.log.insert(t.log.end(), {0xF5, 11});  // 60 s
  row(100);                               // R = 853
  row(30);                                // R = 256
  return t;
}

// The log holds no timestamp, so time starts at 01.01.1970 00:00:00 and each row is stamped at the
// end of its interval: 600 s gives 00:10:00, then 60 s steps. The rates are R / 8192, for example
// 853 / 8192 = 0.104126.
const std::string kTwoIntervalsCsv = kHeader +
                                     "01.01.1970;00:10:00;100;600;0.010376;\r\n"
                                     "01.01.1970;00:11:00;100;60;0.104126;\r\n"
                                     "01.01.1970;00:12:00;30;60;0.031250;\r\n";

// One row and an overflow event, then the same interval announced again.
klreport_test::transcript_s one_row() {
  klreport_test::transcript_s t;
  // The bytes 0x00, 0x64 are a row of 100 pulses. The repeated interval adds neither a row to the
  // count nor a line to the CSV.
  t.log = {0xF5, 8, 0x00, 0x64, 0xF9, 0xF5, 8};
  return t;
}

TEST(Facade, AddOneWrapsAtTheLargestValue) {
  UnmanagedWrap::MyKLNativeWrapper w;
  EXPECT_EQ(w.AddOne(41), 42);
  // The smallest int is written as a subtraction because 2147483648 does not fit in an int
  // literal.
  EXPECT_EQ(w.AddOne(2147483647), -2147483647 - 1);
}

TEST(Facade, ConstructorSetsInitValAndZeroCounts) {
  const MyKLNativeWrapper w;
  EXPECT_EQ(w.initVal, 20.0);
  EXPECT_EQ(w.checkedRowCount, 0);
  EXPECT_EQ(w.checkedInterval, 0);
}

TEST(Facade, ParseReportReturnsTheCsvOrTheTextReport) {
  MyKLNativeWrapper w;
  const std::string text = two_intervals().text();
  EXPECT_EQ(w.ParseReport(text, false), kTwoIntervalsCsv);
  const std::string report = w.ParseReport(text, true);
  EXPECT_EQ(report.find("date;time;"), std::string::npos);
  EXPECT_NE(report.find("\r\n01.01.1970  00:11:00      100 pulses in      60s, dH/dt =    0.104126 uSv/h\r\n"),
            std::string::npos);
  EXPECT_EQ(MyKLNativeWrapper::MyStrBuffer, report);
}

TEST(Facade, PreCheckKeepsTheCountsAndParseReportResetsThem) {
  MyKLNativeWrapper w;
  const std::string text = two_intervals().text();
  EXPECT_EQ(w.PreCheckReport(text), 0);
  EXPECT_EQ(w.GetRowCount(), 3);
  EXPECT_EQ(w.GetInterval(), 60);  // the last interval announced
  EXPECT_EQ(w.checkedRowCount, 3);
  EXPECT_EQ(w.checkedInterval, 60);
  // The pre-check text is the text report.
  const std::string checked = MyKLNativeWrapper::MyStrBuffer;
  // This call writes MyStrBuffer again, so the comparison needs the copy taken before it.
  EXPECT_EQ(w.ParseReport(text, true), checked);
  EXPECT_EQ(w.GetRowCount(), 0);
  EXPECT_EQ(w.GetInterval(), 0);

  // Counts must be nonzero again here, or the zeros after the CSV run would prove nothing.
  ASSERT_EQ(w.PreCheckReport(text), 0);
  w.ParseReport(text, false);
  EXPECT_EQ(w.GetRowCount(), 0);
  EXPECT_EQ(w.GetInterval(), 0);
}

TEST(Facade, PreCheckOfAnAnalyserErrorKeepsWhatWasCounted) {
  MyKLNativeWrapper w;
  klreport_test::transcript_s t = two_intervals();
  t.log.push_back(0xF0);  // a first byte 0xF0 with no second byte left
  EXPECT_EQ(w.PreCheckReport(t.text()), 1);
  EXPECT_EQ(w.GetRowCount(), 3);
  EXPECT_EQ(w.GetInterval(), 60);
  const std::string error = "\r\nError: parse_prot: premature eop (no vn, v = F0)\r\n";
  const std::string& text = MyKLNativeWrapper::MyStrBuffer;
  // Without this guard a shorter text would make the subtraction below wrap, and substr would
  // throw.
  ASSERT_GE(text.size(), error.size());
  EXPECT_EQ(text.substr(text.size() - error.size()), error);
}

TEST(Facade, InstancesKeepTheirCountsButShareTheBuffer) {
  MyKLNativeWrapper a;
  MyKLNativeWrapper b;
  ASSERT_EQ(a.PreCheckReport(two_intervals().text()), 0);
  EXPECT_EQ(b.GetRowCount(), 0);
  EXPECT_EQ(b.GetInterval(), 0);

  // Different rows and intervals (1 and 600 against 3 and 60) make any mixing of the two instances
  // visible.
  ASSERT_EQ(b.PreCheckReport(one_row().text()), 0);
  EXPECT_EQ(b.GetRowCount(), 1);
  EXPECT_EQ(b.GetInterval(), 600);
  EXPECT_EQ(a.GetRowCount(), 3);
  EXPECT_EQ(a.GetInterval(), 60);

  const std::string csv = a.ParseReport(two_intervals().text(), false);
  const std::string other = b.ParseReport(one_row().text(), false);
  EXPECT_EQ(csv, kTwoIntervalsCsv);  // unaffected by the later run
  EXPECT_EQ(a.MyStrBuffer, other);
  EXPECT_EQ(other, kHeader + "01.01.1970;00:10:00;100;600;0.010376;\r\n;;;;;dH/dt overflowed\r\n");

  // Construction alone clears the shared buffer, yet the string copied into csv keeps its text.
  const MyKLNativeWrapper c;
  EXPECT_EQ(MyKLNativeWrapper::MyStrBuffer, "");
  EXPECT_EQ(csv, kTwoIntervalsCsv);
}

TEST(Facade, OverflowsGiveOnlyTheirMessage) {
  const klreport_test::transcript_s t = two_intervals();
  const std::string too_many = klreport_test::join(std::vector<std::string>(2486, "x"), "\n");
  const std::string too_long = t.text() + std::string(123, 'a') + "\r\n";
  MyKLNativeWrapper w;

  // A successful run first leaves 3 rows and 60 s, so the zeros below show that an overflow resets
  // the counts, unlike an analyser error, which keeps them.
  ASSERT_EQ(w.PreCheckReport(t.text()), 0);
  EXPECT_EQ(w.PreCheckReport(too_many), 2);
  EXPECT_EQ(w.GetRowCount(), 0);
  EXPECT_EQ(w.GetInterval(), 0);
  EXPECT_EQ(MyKLNativeWrapper::MyStrBuffer, "ERROR: Input buffer Row overflow\r\n");

  ASSERT_EQ(w.PreCheckReport(t.text()), 0);
  EXPECT_EQ(w.PreCheckReport(too_long), 3);
  EXPECT_EQ(w.GetRowCount(), 0);
  EXPECT_EQ(w.GetInterval(), 0);
  EXPECT_EQ(MyKLNativeWrapper::MyStrBuffer, "ERROR: Input buffer Col overflow\r\n");

  EXPECT_EQ(w.ParseReport(too_many, false), "ERROR: Input buffer Row overflow\r\n");
  EXPECT_EQ(w.ParseReport(too_long, true), "ERROR: Input buffer Col overflow\r\n");
}

TEST(Facade, EmptyTranscriptRunsTheAnalyser) {
  MyKLNativeWrapper w;
  // The CSV header is written before the analyser fails, whereas an overflow message stands
  // without it.
  EXPECT_EQ(w.ParseReport("", false), kHeader + "Error: end of dump reached\r\n");
  EXPECT_EQ(w.PreCheckReport(""), 1);
}

// The transcript is read up to its first NUL byte: what follows it, here a
// line that would overflow, is not seen.
TEST(Facade, BytesAfterAnEmbeddedNulAreNotSeen) {
  MyKLNativeWrapper w;
  std::string text = two_intervals().text();
  // The NUL is appended as a char, since appending the literal "\0" would stop at its terminator
  // and add nothing.
  text += '\0';
  text += std::string(300, 'a') + "\r\n";
  EXPECT_EQ(w.ParseReport(text, false), kTwoIntervalsCsv);
  EXPECT_EQ(w.PreCheckReport(text), 0);
  EXPECT_EQ(w.GetRowCount(), 3);

  // A NUL inside the last dump line cuts the dump short.
  std::string cut = two_intervals().text();
  cut[cut.size() - 10] = '\0';
  const std::string report = w.ParseReport(cut, false);
  EXPECT_EQ(report.substr(0, kHeader.size()), kHeader);
  // The error line is 28 characters long with its CR LF. Only the two ends of the report are
  // compared, not the rows between.
  EXPECT_EQ(report.substr(report.size() - 28), "Error: end of dump reached\r\n");
}

}  // namespace
