// The 23 writers, called through the library's writer table: the exact text
// each appends in a CSV report and in a text report (a pre-check gets the
// text-report lines), and what each does to the two pre-check counts.
#include "report/writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "report/output.h"
#include "support/report_state.h"
#include "support/test_state.h"

namespace {

using klreport::of_s;

constexpr std::int64_t kT = 1580560496;          // 01.02.2020 12:34:56 UTC
// The last second that still converts. One more second gives the failure text, which the OOB case
// reaches by adding an interval of 1 and the tsc table by using kLastTime + 1.
constexpr std::int64_t kLastTime = 32535215999;  // 31.12.3000 23:59:59 UTC
// Not zero, so a writer that overwrites or clears the count is told apart from one that adds to
// it: a counted row must give 6, not 1.
constexpr std::int32_t kRowsBefore = 5;
// Differs from every value the interval cases store (600, 0 and -1), so both a missing store and
// an unwanted one show up. Starting from 0 would hide a missing store in the "stopped" case.
constexpr std::int32_t kIntervalBefore = 77;

// One table entry: a call on the writer table and what it must leave behind. The expectations
// describe the state after the whole call, so an entry may run several writers, as the data rows
// do with out_pulses followed by out_dr.
struct writer_case {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. They fetch the
  // state through test_state() and build long arguments in place; such a temporary string lives
  // until the writer returns.
  void (*call)(const of_s&);
  // Empty means the writer must append nothing. Otherwise a line has five semicolons for its six
  // columns, whatever is left blank: an event without a time starts with all five, and one with a
  // time has one inside the timestamp and four after it.
  std::string csv;
  // Also expected for a pre-check. Event texts start in column 22 with or without a time: date,
  // two blanks, time and two blanks are 10 + 2 + 8 + 2, and two tabs (stops every 8) plus six
  // blanks are 16 + 6. The longer failed-time text breaks this alignment.
  std::string text;
  // 1 for a data row unless its rate is below zero; those print NaN and stay uncounted, even at
  // -1e-7. Negative zero and a NaN rate do not compare below zero, so they count and print as
  // numbers do, the latter as "nan".
  std::int32_t rows_added;     // to ncheckedRowCount, in every report type
  // Signed, while out_new_pi is given an unsigned interval: the largest one, 4294967295, is
  // printed in full but reads back here as -1.
  std::int32_t text_interval;  // ncheckedInterval after a text-report call; CSV calls never change it
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Builds the table as a function because some expected texts are put together at run time. The OOB
// entries pin down that the printed time is start plus interval, summed in 64 bits: 2147483000 +
// 1000 exceeds the 32-bit maximum 2147483647 and still prints 03:20:00 on 19.01.2038. A start of
// -600 is fine when the sum is 0.
std::vector<writer_case> writer_cases() {
  // Values around the point where a line stops fitting: 13 + 112 + 2 is exactly 127, 113
  // characters leave room for the CR only, and of 122 characters just 114 remain with no line end.
  // The lambdas repeat these strings because they cannot capture them.
  const std::string a112 = repeat('a', 112), a113 = repeat('b', 113), a122 = repeat('c', 122);
  // Marks entries whose text-report call must leave the interval alone; only the out_new_pi
  // entries use another value.
  constexpr std::int32_t kSame = kIntervalBefore;
  // clang-format off
  return {
    // Device information: text reports only.
    {"sw_version", [](const of_s& o) { o.out_sw_version(klreport_test::test_state(), "$Id: x.c,v 1.2 $"); }, "", "$Id: x.c,v 1.2 $\r\n", 0, kSame},
    {"bad_data_sn", [](const of_s& o) { o.out_bad_data(klreport_test::test_state(), klreport::BD_SN, 0); }, "", "Bad data  : \r\n", 0, kSame},
    {"bad_data_date", [](const of_s& o) { o.out_bad_data(klreport_test::test_state(), klreport::BD_DATE, 1); }, "", "Bad data  : \r\n", 0, kSame},
    {"dump_info", [](const of_s& o) { o.out_dump_info(klreport_test::test_state(), "Version 7.09CA05 012345 7"); }, "", "Dump info  : Version 7.09CA05 012345 7\r\n", 0, kSame},
    {"fw_version", [](const of_s& o) { o.out_dev_fw_version(klreport_test::test_state(), "2.0a (2.01)"); }, "", "Device fw  : 2.0a (2.01)\r\n", 0, kSame},
    {"fw_tube", [](const of_s& o) { o.out_dev_fw_tube(klreport_test::test_state(), "ZP 1401"); }, "", "Tube in fw : ZP 1401\r\n", 0, kSame},
    {"type", [](const of_s& o) { o.out_dev_type(klreport_test::test_state(), "Akku"); }, "", "Device type: Akku\r\n", 0, kSame},
    {"ff", [](const of_s& o) { o.out_dev_ff(klreport_test::test_state(), "3"); }, "", "Flags      : 3\r\n", 0, kSame},
    {"sn_is_no_format", [](const of_s& o) { o.out_dev_sn(klreport_test::test_state(), "12%s%n"); }, "", "Device S/N : 12%s%n\r\n", 0, kSame},
    {"dump_date", [](const of_s& o) { o.out_dump_date(klreport_test::test_state(), "24.12.2026"); }, "", "Dump date  : 24.12.2026\r\n", 0, kSame},
    {"dump_time", [](const of_s& o) { o.out_dump_time(klreport_test::test_state(), "12:00:00"); }, "", "Dump time  : 12:00:00\r\n", 0, kSame},
    {"hw_info", [](const of_s& o) { o.out_dev_hw_info(klreport_test::test_state(), "N/A"); }, "", "CPU/HW info: N/A\r\n", 0, kSame},
    {"statc", [](const of_s& o) { o.out_dev_statc(klreport_test::test_state(), "ST 00"); }, "", "StatC      : ST 00\r\n", 0, kSame},
    {"cal_tube", [](const of_s& o) { o.out_dev_cal_tube(klreport_test::test_state(), "LND 712"); }, "", "Tube in cal: LND 712\r\n", 0, kSame},
    {"valid_bytes_2048", [](const of_s& o) { o.out_valid_bytes(klreport_test::test_state(), 2048); }, "", "Valid bytes: 2048\r\n", 0, kSame},
    {"valid_bytes_65535", [](const of_s& o) { o.out_valid_bytes(klreport_test::test_state(), 65535); }, "", "Valid bytes: 65535\r\n", 0, kSame},
    // 13 label characters + value + CR LF against the 127 of the scratch line.
    {"value_112_keeps_crlf", [](const of_s& o) { o.out_dev_statc(klreport_test::test_state(), std::string(112, 'a').c_str()); }, "", "StatC      : " + a112 + "\r\n", 0, kSame},
    {"value_113_loses_lf", [](const of_s& o) { o.out_dump_info(klreport_test::test_state(), std::string(113, 'b').c_str()); }, "", "Dump info  : " + a113 + "\r", 0, kSame},
    {"value_122_loses_crlf", [](const of_s& o) { o.out_dev_hw_info(klreport_test::test_state(), std::string(122, 'c').c_str()); }, "", "CPU/HW info: " + a122.substr(0, 114), 0, kSame},

    // Events.
    {"dr_ov", [](const of_s& o) { o.out_dr_ov(klreport_test::test_state()); }, ";;;;;dH/dt overflowed\r\n", "\t\t      dH/dt overflowed\r\n", 0, kSame},
    {"d_alarm", [](const of_s& o) { o.out_d_alarm(klreport_test::test_state()); }, ";;;;;H alarm fired\r\n", "\t\t      H alarm fired\r\n", 0, kSame},
    {"dr_alarm", [](const of_s& o) { o.out_dr_alarm(klreport_test::test_state()); }, ";;;;;dH/dt alarm fired\r\n", "\t\t      dH/dt alarm fired\r\n", 0, kSame},
    {"oob_prints_the_end", [](const of_s& o) { o.out_oob_pi(klreport_test::test_state(), kT, 600); }, "01.02.2020;12:44:56;;;;OOB protocol interval of 600 sec\r\n", "01.02.2020  12:44:56  OOB protocol interval of 600 sec\r\n", 0, kSame},
    {"oob_from_before_1970", [](const of_s& o) { o.out_oob_pi(klreport_test::test_state(), -600, 600); }, "01.01.1970;00:00:00;;;;OOB protocol interval of 600 sec\r\n", "01.01.1970  00:00:00  OOB protocol interval of 600 sec\r\n", 0, kSame},
    {"oob_sum_in_64_bits", [](const of_s& o) { o.out_oob_pi(klreport_test::test_state(), 2147483000, 1000); }, "19.01.2038;03:20:00;;;;OOB protocol interval of 1000 sec\r\n", "19.01.2038  03:20:00  OOB protocol interval of 1000 sec\r\n", 0, kSame},
    {"oob_largest_interval", [](const of_s& o) { o.out_oob_pi(klreport_test::test_state(), kT, 4294967295U); }, "09.03.2156;19:03:11;;;;OOB protocol interval of 4294967295 sec\r\n", "09.03.2156  19:03:11  OOB protocol interval of 4294967295 sec\r\n", 0, kSame},
    {"oob_failed_time", [](const of_s& o) { o.out_oob_pi(klreport_test::test_state(), kLastTime, 1); }, "(ts conversion failed!!);;;;;OOB protocol interval of 1 sec\r\n", "(ts conversion failed!!) OOB protocol interval of 1 sec\r\n", 0, kSame},
    {"new_pi_600", [](const of_s& o) { o.out_new_pi(klreport_test::test_state(), 600); }, "", "                      Protocol interval now 600 sec\r\n", 0, 600},
    {"new_pi_stopped", [](const of_s& o) { o.out_new_pi(klreport_test::test_state(), 0); }, "", "                      Protocol has been stopped\r\n", 0, 0},
    {"new_pi_largest", [](const of_s& o) { o.out_new_pi(klreport_test::test_state(), 4294967295U); }, "", "                      Protocol interval now 4294967295 sec\r\n", 0, -1},
    {"ts", [](const of_s& o) { o.out_ts(klreport_test::test_state(), kT); }, "01.02.2020;12:34:56;;;;New timestamp\r\n", "01.02.2020  12:34:56  New timestamp\r\n", 0, kSame},
    {"ts_zero", [](const of_s& o) { o.out_ts(klreport_test::test_state(), 0); }, "01.01.1970;00:00:00;;;;New timestamp\r\n", "01.01.1970  00:00:00  New timestamp\r\n", 0, kSame},
    {"ts_negative", [](const of_s& o) { o.out_ts(klreport_test::test_state(), -1); }, "(ts conversion failed!!);;;;;New timestamp\r\n", "(ts conversion failed!!) New timestamp\r\n", 0, kSame},
    {"cds_1", [](const of_s& o) { o.out_cds_changed(klreport_test::test_state(), 1); }, ";;;;;CDS changed: 1\r\n", "\t\t      CDS changed: 1\r\n", 0, kSame},
    {"cds_255", [](const of_s& o) { o.out_cds_changed(klreport_test::test_state(), 255); }, ";;;;;CDS changed: 255\r\n", "\t\t      CDS changed: 255\r\n", 0, kSame},

    // Data rows: out_pulses starts the line, out_dr ends it.
    {"row", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 123, 600); o.out_dr(klreport_test::test_state(), 0.123456F); },
     "01.02.2020;12:34:56;123;600;0.123456;\r\n", "01.02.2020  12:34:56      123 pulses in     600s, dH/dt =    0.123456 uSv/h\r\n", 1, kSame},
    {"row_minus_one_is_nan", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 123, 600); o.out_dr(klreport_test::test_state(), -1.0F); },
     "01.02.2020;12:34:56;123;600;NaN;\r\n", "01.02.2020  12:34:56      123 pulses in     600s, dH/dt = NaN\r\n", 0, kSame},
    {"row_tiny_negative_is_nan", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 1, 60); o.out_dr(klreport_test::test_state(), -1e-7F); },
     "01.02.2020;12:34:56;1;60;NaN;\r\n", "01.02.2020  12:34:56        1 pulses in      60s, dH/dt = NaN\r\n", 0, kSame},
    {"row_zero_is_counted", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), 0, 0, 0); o.out_dr(klreport_test::test_state(), 0.0F); },
     "01.01.1970;00:00:00;0;0;0.000000;\r\n", "01.01.1970  00:00:00        0 pulses in       0s, dH/dt =    0.000000 uSv/h\r\n", 1, kSame},
    {"row_negative_zero_is_counted", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 2, 10); o.out_dr(klreport_test::test_state(), -0.0F); },
     "01.02.2020;12:34:56;2;10;-0.000000;\r\n", "01.02.2020  12:34:56        2 pulses in      10s, dH/dt =   -0.000000 uSv/h\r\n", 1, kSame},
    {"row_rate_fills_the_width", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 9, 30); o.out_dr(klreport_test::test_state(), 1234.5F); },
     "01.02.2020;12:34:56;9;30;1234.500000;\r\n", "01.02.2020  12:34:56        9 pulses in      30s, dH/dt = 1234.500000 uSv/h\r\n", 1, kSame},
    {"row_rate_wider_than_the_width", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 9, 30); o.out_dr(klreport_test::test_state(), 12345.678F); },
     "01.02.2020;12:34:56;9;30;12345.677734;\r\n", "01.02.2020  12:34:56        9 pulses in      30s, dH/dt = 12345.677734 uSv/h\r\n", 1, kSame},
    {"row_nan_rate_is_not_below_zero", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 9, 30); o.out_dr(klreport_test::test_state(), std::numeric_limits<float>::quiet_NaN()); },
     "01.02.2020;12:34:56;9;30;nan;\r\n", "01.02.2020  12:34:56        9 pulses in      30s, dH/dt =         nan uSv/h\r\n", 1, kSame},
    {"row_largest_counts", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), kT, 18446744073709551615ULL, 4294967295U); o.out_dr(klreport_test::test_state(), -1.0F); },
     "01.02.2020;12:34:56;18446744073709551615;4294967295;NaN;\r\n", "01.02.2020  12:34:56  18446744073709551615 pulses in 4294967295s, dH/dt = NaN\r\n", 0, kSame},
    {"row_failed_time", [](const of_s& o) { o.out_pulses(klreport_test::test_state(), -5, 1, 1); o.out_dr(klreport_test::test_state(), 1.0F); },
     "(ts conversion failed!!);;1;1;1.000000;\r\n", "(ts conversion failed!!)       1 pulses in       1s, dH/dt =    1.000000 uSv/h\r\n", 1, kSame},
  };
  // clang-format on
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// writer_case. Without it a failing parameter would be printed as raw bytes instead of by name.
void PrintTo(const writer_case& c, std::ostream* os) { *os << c.name; }

// The parameterised base goes in as the template argument, so the fixture combines the
// report-state helper with GetParam(), which TEST_P needs.
class WriterTable : public klreport_test::keeps_report_state<::testing::TestWithParam<writer_case>> {};

// Runs the same entry once per report type on the one shared state. Each pass therefore sets up
// everything it later checks, and no pass depends on the order of the types.
TEST_P(WriterTable, AppendsItsTextAndCounts) {
  const writer_case& c = GetParam();
  const of_s writers = klreport::report_writers();
  for (const std::int32_t type : {klreport::kReportCsv, klreport::kReportText, klreport::kReportPreCheck}) {
    SCOPED_TRACE("report type " + std::to_string(type));
    // Must be set before the call: the writers take no format argument and choose their text by
    // this field.
    klreport_test::test_state().TmpOutReportType = type;
    // The writers append at this index, so without the reset the second pass would also hold the
    // text of the first.
    klreport_test::test_state().TmpOutIndex = 0;
    klreport_test::test_state().cTmpOutArr[0] = '\0';
    // Reset in each pass as well; otherwise a counted row would give 6, 7 and 8 over the three
    // types instead of 6 each time.
    klreport_test::test_state().ncheckedRowCount = kRowsBefore;
    klreport_test::test_state().ncheckedInterval = kIntervalBefore;
    // Fills the whole scratch line with a known byte, so that any write to it can be detected
    // after the call.
    std::memset(klreport_test::test_state().cTmpArr, '#', sizeof klreport_test::test_state().cTmpArr);

    c.call(writers);

    const std::string& expected = type == klreport::kReportCsv ? c.csv : c.text;
    // Built from the buffer and the index rather than up to a NUL, so the comparison checks the
    // index together with the text: an index that is too large or too small fails even if the
    // characters are right.
    EXPECT_EQ(std::string(klreport_test::test_state().cTmpOutArr, klreport_test::test_state().TmpOutIndex), expected);
    // The comparison above stops just before this position, so the terminator needs its own check.
    EXPECT_EQ(klreport_test::test_state().cTmpOutArr[klreport_test::test_state().TmpOutIndex], '\0');
    EXPECT_EQ(klreport_test::test_state().ncheckedRowCount, kRowsBefore + c.rows_added);
    EXPECT_EQ(klreport_test::test_state().ncheckedInterval,
              type == klreport::kReportCsv ? kIntervalBefore : c.text_interval);
    // Reached only in the CSV pass, by the device-information writers and out_new_pi, since every
    // entry has a text form.
    if (expected.empty()) {
      // Nothing to write: the scratch line is not touched either.
      EXPECT_EQ(std::string(klreport_test::test_state().cTmpArr, sizeof klreport_test::test_state().cTmpArr),
                std::string(sizeof klreport_test::test_state().cTmpArr, '#'));
    }
  }
}

// A new table entry becomes a test of its own without further changes here.
INSTANTIATE_TEST_SUITE_P(Writers, WriterTable, ::testing::ValuesIn(writer_cases()),
                         [](const ::testing::TestParamInfo<writer_case>& info) {
                           // Names go to GoogleTest unchanged, so each must be unique and consist
                           // of letters, digits and underscores only; a blank or a hyphen in the
                           // table would be rejected when the tests are registered.
                           return std::string(info.param.name);
                         });

// One timestamp with its two printed forms; the text form is expected for a pre-check too.
struct tsc_case {
  std::int64_t ts;
  // Date and time with a semicolon after each. The failure text takes the date field and leaves
  // the time empty, so it also has two semicolons and the later columns keep their place.
  const char* csv;
  // A converted time is 21 characters with its closing blank. The failure text is 24 and has no
  // such blank, which moves the rest of the line three columns to the right.
  const char* text;
};

class Writers : public klreport_test::keeps_report_state<> {};

// Checks both sides of each end of the range (-1 and 0, kLastTime and one second more), a leap
// day, and the 64-bit extremes, which must fail cleanly like any other time out of range.
TEST_F(Writers, TscPrintsFrom1970ToTheEndOf3000) {
  const tsc_case cases[] = {
      {0, "01.01.1970;00:00:00;", "01.01.1970  00:00:00 "},
      {kT, "01.02.2020;12:34:56;", "01.02.2020  12:34:56 "},
      {951825600, "29.02.2000;12:00:00;", "29.02.2000  12:00:00 "},
      {kLastTime, "31.12.3000;23:59:59;", "31.12.3000  23:59:59 "},
      {kLastTime + 1, "(ts conversion failed!!);;", "(ts conversion failed!!)"},
      {-1, "(ts conversion failed!!);;", "(ts conversion failed!!)"},
      {std::numeric_limits<std::int64_t>::min(), "(ts conversion failed!!);;", "(ts conversion failed!!)"},
      {std::numeric_limits<std::int64_t>::max(), "(ts conversion failed!!);;", "(ts conversion failed!!)"},
  };
  for (const tsc_case& c : cases) {
    // All entries share the same expectations below, so the trace is what tells which timestamp
    // failed.
    SCOPED_TRACE(c.ts);
    // tsc reads the report type from the state, so it is set anew before each of the three calls.
    klreport_test::test_state().TmpOutReportType = klreport::kReportCsv;
    EXPECT_STREQ(klreport::tsc(klreport_test::test_state(), c.ts), c.csv);
    klreport_test::test_state().TmpOutReportType = klreport::kReportText;
    EXPECT_STREQ(klreport::tsc(klreport_test::test_state(), c.ts), c.text);
    klreport_test::test_state().TmpOutReportType = klreport::kReportPreCheck;
    EXPECT_STREQ(klreport::tsc(klreport_test::test_state(), c.ts), c.text);
  }
}

}  // namespace
