// The summary's numbers from records handed straight to its callbacks.
#include "formats/summary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/sink_writer.h"
#include "formats/summary_text.h"
#include "support/test_state.h"

namespace {

constexpr std::int64_t kNoon = 1797768000;  // 2026-12-20 12:00:00 UTC

// A negative usv_h stands for a row without a rate. The negative number stays in the row, so a
// summary that ignored has_rate would show it as the minimum. time is the end of the interval, not
// its start.
klreport_row row(std::int64_t time, std::uint64_t pulses, std::uint32_t interval, float usv_h) {
  klreport_row r{};
  r.time = time;
  r.pulses = pulses;
  r.interval = interval;
  r.has_rate = usv_h < 0 ? 0 : 1;
  r.usv_h = usv_h;
  return r;
}

class Summary : public ::testing::Test {
 protected:
  // s_ has no initial values of its own; the reset gives them. Tests that loop over cases call it
  // again, or the counts of one case would run into the next.
  void SetUp() override { klreport::summary_reset(&s_); }
  void add(const klreport_row& r) { klreport::summary_on_row(&s_, &r); }
  void device(std::int32_t field, const char* text) {
    klreport::summary_on_device(&s_, field, text, std::strlen(text));
  }
  klreport::summary_s s_;
};

// With no rows each function returns false instead of a zero that could be taken for a measured
// value.
TEST_F(Summary, EmptyLogHasNoTimesNoRatesNoDose) {
  std::int64_t span = 0;
  double value = 0;
  EXPECT_EQ(s_.rows, 0U);
  EXPECT_FALSE(klreport::summary_span(s_, &span));
  EXPECT_FALSE(klreport::summary_mean_usv_h(s_, &value));
  EXPECT_FALSE(klreport::summary_dose_usv(s_, &value));
  EXPECT_FALSE(s_.finished);
}

// The mean weighs each rate by its interval: 1 uSv/h for a minute and 4 for
// four minutes is 3.4, not 2.5; the dose is (1 x 60 + 4 x 240) / 3600 uSv.
TEST_F(Summary, MeanIsWeightedByIntervalAndDoseIsRateTimesTime) {
  add(row(kNoon, 10, 60, 1.0F));
  // The time is 240 s after the first row because a row is stamped at its end: this interval
  // starts just where the first one ended. The weights are 60 s and 240 s, so the mean is 1020 /
  // 300.
  add(row(kNoon + 240, 80, 240, 4.0F));
  double mean = 0;
  double dose = 0;
  ASSERT_TRUE(klreport::summary_mean_usv_h(s_, &mean));
  ASSERT_TRUE(klreport::summary_dose_usv(s_, &dose));
  EXPECT_DOUBLE_EQ(mean, 3.4);
  EXPECT_DOUBLE_EQ(dose, 1020.0 / 3600.0);
}

TEST_F(Summary, RowsWithoutARateCountButDoNotEnterTheRates) {
  add(row(kNoon, 5, 60, 0.25F));
  add(row(kNoon + 60, 7000, 60, -1.0F));  // "NaN"
  add(row(kNoon + 120, 9, 60, 2.0F));
  // Zero has to replace the 0.25 found earlier as the minimum, so a minimum of zero cannot double
  // as a mark for no rate yet.
  add(row(kNoon + 180, 3, 60, 0.0F));  // zero is a rate
  add(row(kNoon + 240, 4, 60, 2.0F));  // the maximum again: the first one keeps its time
  EXPECT_EQ(s_.rows, 5U);
  EXPECT_EQ(s_.rows_with_rate, 4U);
  // 5 + 7000 + 9 + 3 + 4: the row without a rate still gives its pulses.
  EXPECT_EQ(s_.pulses, 7021U);
  EXPECT_EQ(s_.min_usv_h, 0.0F);
  EXPECT_EQ(s_.max_usv_h, 2.0F);
  EXPECT_EQ(s_.max_time, kNoon + 120);
  double mean = 0;
  ASSERT_TRUE(klreport::summary_mean_usv_h(s_, &mean));
  // The intervals are equal, so the weighted mean is the plain one: 4.25 / 4 = 1.0625. Had the row
  // without a rate added its 60 s to the weight, it would be 0.85.
  EXPECT_DOUBLE_EQ(mean, (0.25 + 2.0 + 0.0 + 2.0) / 4);
}

// There are rows here but no seconds with a rate, so the mean would divide by zero. A check on the
// number of rows alone would not catch this.
TEST_F(Summary, OnlyRowsWithoutARateHaveNoMeanAndNoDose) {
  add(row(kNoon, 5, 60, -1.0F));
  double value = 0;
  EXPECT_FALSE(klreport::summary_mean_usv_h(s_, &value));
  EXPECT_FALSE(klreport::summary_dose_usv(s_, &value));
}

// The log runs from the start of its first interval to the end of its last.
TEST_F(Summary, SpanRunsFromTheFirstIntervalsStartToTheLastEnd) {
  add(row(kNoon, 1, 600, 0.1F));
  add(row(kNoon + 600, 1, 600, 0.1F));
  std::int64_t span = 0;
  ASSERT_TRUE(klreport::summary_span(s_, &span));
  EXPECT_EQ(s_.first_start, kNoon - 600);
  EXPECT_EQ(s_.last_end, kNoon + 600);
  // Twice 600 s, although the two timestamps are only 600 s apart: the first row's own interval
  // belongs to the span.
  EXPECT_EQ(span, 1200);
}

// Rows before the clock was set count from 1970: the span starts with the
// first row after it was set, unless no row has a set clock.
TEST_F(Summary, SpanLeavesOutRowsBeforeTheClockWasSet) {
  // One anomaly serves for each unset row, as this test looks at the span and the number of rows,
  // not at the anomaly's details.
  const klreport_anomaly unset{KLREPORT_CLOCK_UNSET, 0, 600, 0};
  const struct {
    const char* name;
    int unset_rows;
    int timed_rows;
    std::int64_t first_start;
  } cases[] = {
      {"unset rows, then timed ones", 2, 2, kNoon - 600},
      {"only unset rows", 2, 0, 0},
      {"only timed rows", 0, 2, kNoon - 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    klreport::summary_reset(&s_);
    for (int i = 0; i < c.unset_rows; ++i) {
      // The anomaly goes in ahead of the row it speaks of, so the summary has been told of the
      // unset clock when the row arrives.
      klreport::summary_on_anomaly(&s_, &unset);
      // These rows end at 600 and 1200. With no timed row after them, the first start stays 600 -
      // 600 = 0; with one, it moves to kNoon - 600 and the unset rows still count in rows.
      add(row(600 * (i + 1), 1, 600, 0.1F));
    }
    for (int i = 0; i < c.timed_rows; ++i) add(row(kNoon + 600 * i, 1, 600, 0.1F));
    EXPECT_EQ(s_.first_start, c.first_start);
    EXPECT_EQ(s_.rows, static_cast<std::uint32_t>(c.unset_rows + c.timed_rows));
  }
}

// A gap is a break between two rows: a timestamp before the first row starts
// the log, a stop at the end ends it, and several breaks together are one.
TEST_F(Summary, GapsAreBreaksBetweenRows) {
  klreport::summary_on_new_timestamp(&s_, kNoon);
  klreport::summary_on_interval_changed(&s_, 60);
  add(row(kNoon + 60, 1, 60, 0.1F));
  // An interval of 0 is a stop. It counts both as a stop and as an interval change, hence 2 stops
  // among 4 changes below. This stop, the new timestamp and the restart lie between the same two
  // rows and make one gap.
  klreport::summary_on_interval_changed(&s_, 0);
  klreport::summary_on_new_timestamp(&s_, kNoon + 3600);
  klreport::summary_on_interval_changed(&s_, 60);
  add(row(kNoon + 3660, 1, 60, 0.1F));
  // A new timestamp alone, without a stop, is also a break, which makes the second gap.
  klreport::summary_on_new_timestamp(&s_, kNoon + 7200);
  add(row(kNoon + 7260, 1, 60, 0.1F));
  klreport::summary_on_interval_changed(&s_, 0);
  EXPECT_EQ(s_.new_timestamps, 3U);
  EXPECT_EQ(s_.stops, 2U);
  EXPECT_EQ(s_.interval_changes, 4U);
  EXPECT_EQ(s_.gaps, 2U);
}

// The dose rate alarm comes twice and the dose alarm once, so counters that were swapped would
// show.
TEST_F(Summary, EventsAreCountedByKind) {
  klreport::summary_on_dose_alarm(&s_);
  klreport::summary_on_dose_rate_alarm(&s_);
  klreport::summary_on_dose_rate_alarm(&s_);
  klreport::summary_on_dose_rate_overflow(&s_);
  klreport::summary_on_oob_interval(&s_, kNoon, 30);
  klreport::summary_on_cds_changed(&s_, 1);
  klreport::summary_on_bad_data(&s_, KLREPORT_BAD_TIME, 1);
  EXPECT_EQ(s_.dose_alarms, 1U);
  EXPECT_EQ(s_.dose_rate_alarms, 2U);
  EXPECT_EQ(s_.overflows, 1U);
  EXPECT_EQ(s_.oob_intervals, 1U);
  EXPECT_EQ(s_.cds_changes, 1U);
  EXPECT_EQ(s_.bad_data, 1U);
}

TEST_F(Summary, DeviceTextsKeepTheLastReportAndHideNA) {
  device(KLREPORT_FIRMWARE, "7.09CA05");
  device(KLREPORT_SERIAL, "000001");
  // A later report of the same field replaces the earlier one.
  device(KLREPORT_SERIAL, "104233");
  device(KLREPORT_HW_INFO, "N/A");
  klreport::summary_on_valid_bytes(&s_, 421);
  const klreport::device_text_s* fw = klreport::summary_device_text(s_, KLREPORT_FIRMWARE);
  ASSERT_NE(fw, nullptr);
  EXPECT_STREQ(fw->text, "7.09CA05");
  EXPECT_EQ(fw->length, 8U);
  ASSERT_NE(klreport::summary_device_text(s_, KLREPORT_SERIAL), nullptr);
  EXPECT_STREQ(klreport::summary_device_text(s_, KLREPORT_SERIAL)->text, "104233");
  // A text of N/A and a field never reported both give a null pointer; only the reported flag
  // tells them apart.
  EXPECT_TRUE(s_.device[KLREPORT_HW_INFO].reported);
  EXPECT_EQ(klreport::summary_device_text(s_, KLREPORT_HW_INFO), nullptr);
  EXPECT_EQ(klreport::summary_device_text(s_, KLREPORT_STATUS), nullptr);  // never reported
  EXPECT_TRUE(s_.has_valid_bytes);
  EXPECT_EQ(s_.valid_bytes, 421U);
}

// The longest line a transcript may have must fit together with its closing zero, since the text
// is read back here as a C string.
TEST_F(Summary, DeviceTextOfAFullTranscriptLineIsKeptWhole) {
  const std::string line(KLREPORT_MAX_LINE_CHARS, 'h');
  device(KLREPORT_HW_INFO, line.c_str());
  EXPECT_EQ(std::string(s_.device[KLREPORT_HW_INFO].text), line);
}

TEST_F(Summary, FinishKeepsTheResult) {
  const char message[] = "parse_prot: invalid protocol pointer: 0x42";
  // The length leaves out the closing zero of the array, so the summary must end its own copy for
  // the string comparison below to hold.
  klreport::summary_finish(&s_, KLREPORT_ANALYSIS_ERROR, 57, message, sizeof message - 1);
  EXPECT_TRUE(s_.finished);
  EXPECT_EQ(s_.code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(s_.line, 57U);
  EXPECT_STREQ(s_.message, message);
}

// Each kind of clock anomaly is counted by its rows, and its first kept;
// the summary's Warnings line says them in the order of the kinds.
TEST_F(Summary, ClockAnomaliesAreCountedAndTheWarningsLineSaysThem) {
  // Rows are numbered from 0 in an anomaly and from 1 in the printed line, so 56 here reads as row
  // 57 there.
  const klreport_anomaly back{KLREPORT_CLOCK_BACKWARDS, 56, kNoon, 150};
  const klreport_anomaly back_later{KLREPORT_CLOCK_BACKWARDS, 90, kNoon + 600, 30};
  const klreport_anomaly unset{KLREPORT_CLOCK_UNSET, 0, 60, 0};
  const klreport_anomaly unset_next{KLREPORT_CLOCK_UNSET, 1, 120, 0};
  const struct {
    std::vector<klreport_anomaly> anomalies;
    const char* line;
  } cases[] = {
      {{}, "Warnings   : none"},
      {{back}, "Warnings   : clock set back once, at row 57 (2026-12-20 12:00:00 UTC), by 150 s"},
      {{back, back_later, back_later},
       "Warnings   : clock set back 3 times, first at row 57 (2026-12-20 12:00:00 UTC), by 150 s"},
      {{unset}, "Warnings   : 1 row before the clock was set"},
      {{unset, unset_next, back},
       "Warnings   : clock set back once, at row 57 (2026-12-20 12:00:00 UTC), by 150 s; 2 rows before the clock was "
       "set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    klreport::summary_reset(&s_);
    // Only the count grows with repeats. For back, back_later, back_later the line says 3 times
    // but keeps row 57 and 150 s, from the first.
    for (const klreport_anomaly& a : c.anomalies) klreport::summary_on_anomaly(&s_, &a);
    std::string text;
    klreport::sink_open(
        klreport_test::test_formats().sink,
        [](void* u, const char* t, std::size_t n) { static_cast<std::string*>(u)->append(t, n); }, &text);
    klreport::write_summary_text(klreport_test::test_formats(), s_);
    klreport::sink_close(klreport_test::test_formats().sink);
    const std::size_t at = text.find("Warnings");
    ASSERT_NE(at, std::string::npos);
    // Cuts the line out up to its newline, so text added at its end fails the test too.
    EXPECT_EQ(text.substr(at, text.find('\n', at) - at), c.line);
    EXPECT_LT(text.find("Gaps       : "), at);
    EXPECT_LT(at, text.find("Result     : "));
  }
  // These look at what the last case of the table left in s_: unset, unset_next and back. A case
  // added after it changes the numbers expected here.
  EXPECT_EQ(s_.clock_backwards.count, 1U);
  EXPECT_EQ(s_.clock_backwards.first.row, 56);
  EXPECT_EQ(s_.clock_unset.count, 2U);
  EXPECT_EQ(s_.clock_unset.first.time, 60);
}

// The record set covers every callback, so klreport_read misses nothing.
TEST_F(Summary, RecordSetHasEveryCallback) {
  const klreport_records r = klreport::summary_records();
  EXPECT_EQ(r.size, sizeof r);
  EXPECT_TRUE(r.device && r.bad_data && r.valid_bytes && r.row && r.interval_changed && r.new_timestamp &&
              r.oob_interval && r.dose_rate_overflow && r.dose_alarm && r.dose_rate_alarm && r.cds_changed &&
              r.anomaly);
}

}  // namespace
