// Clock anomalies of the log: a row that starts before the row before it
// ended, and rows before the first timestamp. Every run finds the same ones
// and fills the same result; the record interface hands each on directly
// before its row; and the reports do not change.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "report/utc_calendar.h"
#include "support/c_runs.h"
#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::bcd;
using klreport_test::bytes_t;
using klreport_test::cat;
using klreport_test::item_E;
using klreport_test::item_s;
using klreport_test::transcript_s;

constexpr std::int64_t kT0 = 1797762000;  // 2026-12-20 10:20:00 UTC
constexpr std::int32_t kBackwards = KLREPORT_CLOCK_BACKWARDS;
constexpr std::int32_t kUnset = KLREPORT_CLOCK_UNSET;

// A timestamp record of firmware 7.09 (0xF5 0xED, seconds first) for UTC
// seconds `t` of the years 2000 to 2069.
bytes_t ts(std::int64_t t) {
  std::tm u{};
  klreport::gmtime(&t, &u);  // the library's calendar: Windows has no gmtime_r
  const auto b = [](int v) { return bcd(static_cast<unsigned>(v)); };
  return {0xF5, 0xED, b(u.tm_sec), b(u.tm_min), b(u.tm_hour), b(u.tm_mday), b(u.tm_mon + 1), b(u.tm_year - 100)};
}
const bytes_t kMinute = {0xF5, 11};  // the protocol interval becomes 60 s
const bytes_t kRow = klreport_test::pulse_record(0, 100);
const bytes_t kBadDate = {0xF5, 0xED, 0x00, 0x00, 0x12, 0x00, 0x01, 0x26};  // day 0: the stand-in date

klreport_anomaly anomaly(std::int32_t kind, std::int32_t row, std::int64_t time, std::int64_t seconds = 0) {
  return {kind, row, time, seconds};
}

struct anomaly_case {
  const char* name;
  bytes_t log;
  std::int32_t rows;
  std::int64_t first_time;
  std::int64_t last_time;
  std::vector<klreport_anomaly> anomalies;  // in the order of their rows
};

void PrintTo(const anomaly_case& c, std::ostream* os) { *os << c.name; }

std::vector<anomaly_case> anomaly_cases() {
  return {
      {"None", cat({kMinute, ts(kT0), kRow, kRow}), 2, kT0 + 60, kT0 + 120, {}},
      // Set forward (a gap) and set to the very end of the row before: no
      // row starts before the row before it ended.
      {"SetForwardOrToTheEnd",
       cat({kMinute, ts(kT0), kRow, ts(kT0 + 3600), kRow, ts(kT0 + 3660), kRow}),
       3,
       kT0 + 60,
       kT0 + 3720,
       {}},
      {"SetBackByPartOfAnInterval",
       cat({kMinute, ts(kT0), kRow, kRow, ts(kT0 + 90), kRow, kRow}),
       4,
       kT0 + 60,
       kT0 + 210,
       {anomaly(kBackwards, 2, kT0 + 150, 30)}},
      // Two set-backs: each counted, the first kept.
      {"SetBackByManyIntervals",
       cat({kMinute, ts(kT0), kRow, kRow, kRow, ts(kT0 - 3600), kRow, kRow, ts(kT0 - 7200), kRow}),
       6,
       kT0 + 60,
       kT0 - 7140,
       {anomaly(kBackwards, 3, kT0 - 3540, 3780), anomaly(kBackwards, 5, kT0 - 7140, 3720)}},
      {"RowsBeforeTheFirstTimestamp",
       cat({kMinute, kRow, kRow, ts(kT0), kRow}),
       3,
       60,
       kT0 + 60,
       {anomaly(kUnset, 0, 60), anomaly(kUnset, 1, 120)}},
      {"NoTimestampAtAll",
       cat({kMinute, kRow, kRow, kRow}),
       3,
       60,
       180,
       {anomaly(kUnset, 0, 60), anomaly(kUnset, 1, 120), anomaly(kUnset, 2, 180)}},
      {"BothKinds",
       cat({kMinute, kRow, ts(kT0), kRow, kRow, ts(kT0 - 600), kRow}),
       4,
       60,
       kT0 - 540,
       {anomaly(kUnset, 0, 60), anomaly(kBackwards, 3, kT0 - 540, 720)}},
      // A first timestamp earlier than the end of the rows before it sets
      // the clock back from there.
      {"FirstTimestampBeforeTheUnsetRowsEnd",
       cat({kMinute, kRow, kRow, {0xF5, 0xED, 0x30, 0x00, 0x00, 0x01, 0x01, 0x70}, kRow}),
       3,
       60,
       90,
       {anomaly(kUnset, 0, 60), anomaly(kUnset, 1, 120), anomaly(kBackwards, 2, 90, 90)}},
      // The stand-in date of a bad timestamp sets the clock: what follows is
      // bad data, not an unset clock; the row before it is.
      {"BadTimestampSetsTheClock",
       cat({kMinute, kRow, kBadDate, kRow}),
       2,
       60,
       514900860,  // 1986-04-26 12:00:00 + 60 s
       {anomaly(kUnset, 0, 60)}},
      // An out-of-band interval of 0 s reports no row and moves no clock.
      {"CarriedPulsesAreNoRow",
       cat({kMinute, ts(kT0), kRow, {0xF5, 0xEE, 0x00, 0x00}, kRow, kRow}),
       2,
       kT0 + 60,
       kT0 + 120,
       {}},
      // Timestamps one after the other: the last one sets the clock, and the
      // rows are measured against the end of the last row.
      {"SetBackThenForwardBeforeARow",
       cat({kMinute, ts(kT0), kRow, kRow, ts(kT0), ts(kT0 + 600), kRow}),
       3,
       kT0 + 60,
       kT0 + 660,
       {}},
      {"SetForwardThenBackBeforeARow",
       cat({kMinute, ts(kT0), kRow, kRow, ts(kT0 + 3600), ts(kT0 + 60), kRow, ts(kT0 + 9999)}),
       3,
       kT0 + 60,
       kT0 + 120,
       {anomaly(kBackwards, 2, kT0 + 120, 60)}},
      {"NoRows", cat({kMinute, ts(kT0), kMinute}), 0, 0, 0, {}},
  };
}

// The first calibration item ends at rate 1: every row lacks a dose rate.
std::vector<std::string> no_dose_rate_calibration() {
  return {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 00", klreport_test::cdi_line(1, 0, 0x2000, 1), "00 00 01 00 00",
          klreport_test::cdi_line(0xFFFFFFFFU, 0, 0x2000, 2)};
}

transcript_s transcript_of(const anomaly_case& c, bool with_rate) {
  transcript_s t;
  t.log = c.log;
  while (t.log.size() < 7) t.log.push_back(0xF5), t.log.push_back(11);  // the version line announces 7 at least
  if (!with_rate) t.calibration = no_dose_rate_calibration();
  return t;
}

bool same(const klreport_anomaly& a, const klreport_anomaly& b) {
  return a.kind == b.kind && a.row == b.row && a.time == b.time && a.seconds == b.seconds;
}

std::string describe(const klreport_anomaly& a) {
  return "kind " + std::to_string(a.kind) + " row " + std::to_string(a.row) + " time " + std::to_string(a.time) +
         " seconds " + std::to_string(a.seconds);
}

// The anomaly fields of `r` are those of the anomalies `expected`.
void expect_result(const klreport_result& r, const anomaly_case& c) {
  std::int32_t counts[3] = {0, 0, 0};
  klreport_anomaly first[3] = {};
  for (const klreport_anomaly& a : c.anomalies) {
    if (counts[a.kind]++ == 0) first[a.kind] = a;
  }
  EXPECT_EQ(r.clock_backwards, counts[kBackwards]);
  EXPECT_EQ(r.clock_unset, counts[kUnset]);
  EXPECT_TRUE(same(r.first_clock_backwards, first[kBackwards])) << describe(r.first_clock_backwards);
  EXPECT_TRUE(same(r.first_clock_unset, first[kUnset])) << describe(r.first_clock_unset);
  EXPECT_EQ(r.log_rows, c.rows);
  EXPECT_EQ(r.first_time, c.first_time);
  EXPECT_EQ(r.last_time, c.last_time);
  EXPECT_STREQ(r.serial, "012345");
}

class ClockAnomaly : public ::testing::TestWithParam<anomaly_case> {};

TEST_P(ClockAnomaly, EveryRunFillsTheSameResult) {
  for (const bool with_rate : {true, false}) {
    SCOPED_TRACE(with_rate ? "with dose rate" : "without dose rate");
    const std::string text = transcript_of(GetParam(), with_rate).text();
    for (const std::int32_t format : {KLREPORT_CSV, KLREPORT_TEXT, KLREPORT_PRECHECK, KLREPORT_JSON, KLREPORT_SUMMARY,
                                      KLREPORT_SVG, KLREPORT_HTML}) {
      SCOPED_TRACE(format);
      const klreport_test::report_run_s run = klreport_test::report(text, format);
      ASSERT_EQ(run.code, KLREPORT_OK) << run.result.message;
      expect_result(run.result, GetParam());
    }
    const klreport_test::read_run_s read = klreport_test::read_items(text);
    ASSERT_EQ(read.code, KLREPORT_OK);
    expect_result(read.result, GetParam());
  }
}

// Each anomaly comes directly before the row it concerns, with that row's
// index and end time; rows with and without a dose rate alike.
TEST_P(ClockAnomaly, RecordsGetEachDirectlyBeforeItsRow) {
  for (const bool with_rate : {true, false}) {
    SCOPED_TRACE(with_rate ? "with dose rate" : "without dose rate");
    const klreport_test::read_run_s read = klreport_test::read_items(transcript_of(GetParam(), with_rate).text());
    std::vector<klreport_anomaly> seen;
    std::int32_t row = 0;
    for (std::size_t n = 0; n < read.items.size(); ++n) {
      const item_s& i = read.items[n];
      if (i.kind == item_E::row) {
        EXPECT_EQ(i.row.has_rate, with_rate ? 1 : 0);
        ++row;
      }
      if (i.kind != item_E::anomaly) continue;
      ASSERT_LT(n + 1, read.items.size());
      const item_s& next = read.items[n + 1];
      EXPECT_EQ(next.kind, item_E::row) << "anomaly of row " << i.value;
      EXPECT_EQ(next.row.time, i.time);
      EXPECT_EQ(static_cast<std::int32_t>(i.value), row);
      seen.push_back(anomaly(i.field, static_cast<std::int32_t>(i.value), i.time, i.seconds));
    }
    ASSERT_EQ(seen.size(), GetParam().anomalies.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
      EXPECT_TRUE(same(seen[k], GetParam().anomalies[k])) << describe(seen[k]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, ClockAnomaly, ::testing::ValuesIn(anomaly_cases()),
                         [](const ::testing::TestParamInfo<anomaly_case>& info) { return info.param.name; });

// A caller whose klreport_records ends before `anomaly` gets every other
// item and no anomaly; the result counts them all the same.
TEST(ClockAnomalyRecords, OlderStructGetsNoAnomalyCall) {
  const std::string text = transcript_of(anomaly_cases()[6], true).text();  // both kinds
  const klreport_test::read_run_s full = klreport_test::read_items(text);
  std::vector<item_s> expected;
  for (const item_s& i : full.items) {
    if (i.kind != item_E::anomaly) expected.push_back(i);
  }
  ASSERT_LT(expected.size(), full.items.size());
  klreport_records records = klreport_test::collecting_records();
  records.size = offsetof(klreport_records, anomaly);
  std::vector<item_s> items;
  klreport_result result = klreport_test::empty_result();
  ASSERT_EQ(klreport_read(text.data(), text.size(), 0, &records, &items, &result), KLREPORT_OK);
  EXPECT_EQ(items, expected);
  EXPECT_EQ(result.clock_backwards, 1);
  EXPECT_EQ(result.clock_unset, 1);
}

// A result that ends before the clock fields keeps the bytes behind it.
TEST(ClockAnomalyRecords, OlderResultKeepsItsBytesBehindItsSize) {
  const std::string text = transcript_of(anomaly_cases()[6], true).text();
  klreport_result r;
  std::memset(&r, 0xA5, sizeof r);
  r.size = offsetof(klreport_result, clock_backwards);
  ASSERT_EQ(klreport_read(text.data(), text.size(), 0, nullptr, nullptr, &r), KLREPORT_OK);
  EXPECT_EQ(r.salvaged_rows, 0);
  EXPECT_EQ(static_cast<std::uint32_t>(r.clock_backwards), 0xA5A5A5A5U);
  EXPECT_EQ(static_cast<unsigned char>(r.serial[0]), 0xA5);
}

// The serial number as the text report shows it, wherever the firmware
// keeps it, and "" where the run stops before it.
TEST(LogFacts, SerialIsTheTextReportsOrEmpty) {
  transcript_s version_line;
  transcript_s dump5;
  dump5.fw = "5.30";
  dump5.memory5.serial = 654321;
  dump5.memory5.log = {0xF3};
  transcript_s long_serial;
  long_serial.sn = std::string(40, '7');
  const struct {
    const char* name;
    std::string text;
    const char* serial;
  } cases[] = {
      {"version line", version_line.text(), "012345"},
      {"dumpline5 configuration", dump5.text(), "654321"},
      {"longer than the field", long_serial.text(), "7777777777777777777777777777777"},
      {"before the serial", "v\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::int32_t format : {KLREPORT_TEXT, KLREPORT_JSON}) {
      const klreport_test::report_run_s run = klreport_test::report(c.text, format);
      EXPECT_STREQ(run.result.serial, c.serial);
    }
  }
}

}  // namespace
