// JSON Lines from records handed straight to the writer's callbacks: the
// lines a reader gets, byte for byte.
#include "formats/json_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "formats/sink_writer.h"
#include "support/test_state.h"
#include "support/transcript_builder.h"

namespace {

// The value is a whole hour as well as noon, which the time cases rely on: kNoon + 3599 is
// 12:59:59, the last second of its hour, and kNoon + 12 * 3600 is exactly the next midnight.
constexpr std::int64_t kNoon = 1797768000;  // 2026-12-20 12:00:00 UTC

// The callback given to sink_open, with the target string as user. It appends rather than assigns,
// so the text may come in several chunks, and it goes by length, so no terminating zero is needed.
void collect(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

// Checks the final LF before the text is split, as a last line cut short would otherwise look like
// a whole one. The qualified call matters: without the namespace the name would find this function
// again and recurse without end. An empty text passes.
std::vector<std::string> lines_of(const std::string& text) {
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "text after the last LF";
  return klreport_test::lines_of(text);
}

constexpr char kOk[] = "";

// One run of the writer: the test calls the callbacks between begin and end.
class JsonWriter : public ::testing::Test {
 protected:
  // The sink is opened before json_begin and closed after json_end. Both work on the state that
  // test_formats() hands out on each call, not on a member. There is no TearDown, so each test of
  // this fixture has to call end() once or the sink stays open for the next user of that state.
  void SetUp() override {
    klreport::sink_open(klreport_test::test_formats().sink, collect, &out_);
    klreport::json_begin(klreport_test::test_formats());
    r_ = klreport::json_records();
  }
  // Ends the run and returns its lines. The arguments only fill the result given to json_end; the
  // fixed false and 0 mean a run that was not salvaged, so salvaged runs are tested outside this
  // fixture. The message is measured with strlen and must not be null.
  std::vector<std::string> end(std::int32_t code = KLREPORT_OK, std::uint32_t line = 0, const char* message = kOk,
                               std::int32_t stop = KLREPORT_STOP_NONE) {
    klreport::json_end(klreport_test::test_formats(), {code, line, message, std::strlen(message), false, 0, stop});
    // The close comes before out_ is read, since the sink hands its text on in chunks and the last
    // one may still be held.
    klreport::sink_close(klreport_test::test_formats().sink);
    return lines_of(out_);
  }
  // Hands over one device field as the text and its length without the terminating zero; the text
  // must not be null.
  void device(std::int32_t field, const char* text) {
    r_.device(&klreport_test::test_formats(), field, text, std::strlen(text));
  }
  // A negative usv_h stands for a row without a rate, and a negative sigma, the default, for an
  // unknown uncertainty. The sigma is passed on as given even when there is no rate, so a test can
  // check that the writer drops it.
  void row(std::int64_t time, std::uint64_t pulses, std::uint32_t interval, float usv_h, std::uint8_t cds = 0,
           float sigma = -1.0F) {
    // The comparison is with 0, so -0.0F is not negative: it stays a rate and reaches the writer
    // with its sign.
    klreport_row r{time, pulses, interval, usv_h < 0 ? 0 : 1, usv_h < 0 ? -1.0F : usv_h, cds, sigma};
    r_.row(&klreport_test::test_formats(), &r);
  }

  // The sink keeps the address of this string from SetUp until end(), so it must not be moved or
  // replaced in between.
  std::string out_;
  klreport_records r_{};
};

// The device line of a run that was told nothing about the device. Its keys are all present, in a
// fixed order, with null for what was not given, so a new key in the writer has to be added here
// and in the written-out line of DeviceObjectIsCompleteBeforeTheLog.
const char kNoDevice[] =
    "{\"type\":\"device\",\"analyser\":null,\"dump_info\":null,\"firmware\":null,\"tube\":null,\"device_type\":null,"
    "\"flags\":null,\"serial\":null,\"dump_date\":null,\"dump_time\":null,\"hw_info\":null,\"status\":null,"
    "\"calibration_tube\":null,\"valid_bytes\":null}";

// The summary of a run without rows: counts are 0, while times, rates and the dose are null
// because there is nothing to take them from. The text is a complete object; the end object around
// it is still open after it.
const char kNoSummary[] =
    "{\"firmware\":null,\"device_type\":null,\"serial\":null,\"first_time\":null,\"last_time\":null,\"span_s\":null,"
    "\"rows\":0,\"rows_with_rate\":0,\"pulses\":0,\"min_usv_h\":null,\"mean_usv_h\":null,\"max_usv_h\":null,"
    "\"max_time\":null,\"dose_usv\":null,\"dose_alarms\":0,\"dose_rate_alarms\":0,\"overflows\":0,"
    "\"new_timestamps\":0,\"stops\":0,\"gaps\":0}";

// The tube-health check of a log without a run of rows to test.
const char kNoCounting[] =
    ",\"counting\":{\"windows\":0,\"rows\":0,\"min_rows\":null,\"max_rows\":null,\"empty\":0,"
    "\"dispersion\":null,\"level\":null,\"band\":null,\"over\":0,\"under\":0}}";

// What follows the summary in the end line of an ordinary run. The last brace of kNoCounting
// closes the end object itself, so nothing may be appended after this text.
const std::string kNotSalvaged =
    std::string(",\"salvaged\":false,\"salvaged_rows\":null,\"stop\":\"none\",\"warnings\":[]") + kNoCounting;

// A byte from 0x80 up becomes two: 0xE4 gives 0xC0 | 0xE4 >> 6 = 0xC3 and 0x80 | (0xE4 & 0x3F) =
// 0xA4. Controls take the four-digit form with capital hex digits, also those for which JSON has a
// short escape, such as the tab.
TEST(JsonString, EightBitTextIsLatin1InUtf8WithControlsEscaped) {
  const struct {
    // A std::string and not a pointer, as one input begins with a zero byte; its length of 6 is
    // given in the table, because measuring it would stop at once.
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\"\""},
      {"ZP 1401", "\"ZP 1401\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("\x00\x01\x1F\t\n\r", 6), "\"\\u0000\\u0001\\u001F\\u0009\\u000A\\u000D\""},
      {" ~\x7F", "\" ~\x7F\""},  // DEL needs no escape
      {"\xB5\xE4\xFF\x80\xA0", "\"\xC2\xB5\xC3\xA4\xC3\xBF\xC2\x80\xC2\xA0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    std::string out;
    // Each case opens the sink on a string of its own. No json_begin is called: one string is
    // written alone, with no line or LF around it.
    klreport::sink_open(klreport_test::test_formats().sink, collect, &out);
    klreport::json_put_string(klreport_test::test_formats(), c.in.data(), c.in.size());
    klreport::sink_close(klreport_test::test_formats().sink);
    EXPECT_EQ(out, c.out);
  }
}

// No callback is called at all, so json_end itself has to write the device line before its own.
TEST_F(JsonWriter, RunWithoutItemsHasAnEmptyDeviceAndItsEnd) {
  const char message[] = "ERROR: Input buffer Row overflow";
  // The result name comes from the code and the stop name from a separate argument; here they
  // happen to be the same word, while other tests pair analysis_error with log_record or
  // dump_checksum.
  const std::vector<std::string> lines = end(KLREPORT_ROW_OVERFLOW, 2486, message, KLREPORT_STOP_ROW_OVERFLOW);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], kNoDevice);
  EXPECT_EQ(lines[1], std::string("{\"type\":\"end\",\"code\":2,\"result\":\"row_overflow\",\"message\":\"") + message +
                          "\",\"line\":2486,\"summary\":" + kNoSummary +
                          ",\"salvaged\":false,\"salvaged_rows\":null,\"stop\":\"row_overflow\",\"warnings\":[]" +
                          kNoCounting);
}

// The device fields come before the log; the device object is written whole
// when the first log item comes, the bad data met meanwhile right after it.
TEST_F(JsonWriter, DeviceObjectIsCompleteBeforeTheLog) {
  device(KLREPORT_ANALYSER, "$Id$");
  device(KLREPORT_FIRMWARE, "7.09XZ5");
  // Held back and not written yet: the fields that follow must still get into the device object,
  // which is the first line.
  r_.bad_data(&klreport_test::test_formats(), KLREPORT_BAD_TUBE, 0);
  device(KLREPORT_FW_TUBE, "unknown");
  // "N/A" is written as null, unlike the "unknown" above, which stays a text.
  device(KLREPORT_DEVICE_TYPE, "N/A");
  r_.bad_data(&klreport_test::test_formats(), KLREPORT_BAD_SERIAL, 0);
  device(KLREPORT_SERIAL, "000001");
  device(KLREPORT_HW_INFO, "rev \xB5");
  r_.valid_bytes(&klreport_test::test_formats(), 421);
  // The first log item. It sends out the device line, then the two held bad data in their order,
  // then its own line; with the end line that makes five.
  r_.interval_changed(&klreport_test::test_formats(), 600);
  const std::vector<std::string> lines = end();
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(
      lines[0],
      "{\"type\":\"device\",\"analyser\":\"$Id$\",\"dump_info\":null,\"firmware\":\"7.09XZ5\",\"tube\":\"unknown\","
      "\"device_type\":null,\"flags\":null,\"serial\":\"000001\",\"dump_date\":null,\"dump_time\":null,"
      "\"hw_info\":\"rev \xC2\xB5\",\"status\":null,\"calibration_tube\":null,\"valid_bytes\":421}");
  EXPECT_EQ(lines[1], "{\"type\":\"event\",\"kind\":\"bad_data\",\"data\":\"tube\",\"value\":0,\"text\":\"Bad data\"}");
  EXPECT_EQ(lines[2],
            "{\"type\":\"event\",\"kind\":\"bad_data\",\"data\":\"serial\",\"value\":0,\"text\":\"Bad data\"}");
  EXPECT_EQ(lines[3],
            "{\"type\":\"event\",\"kind\":\"interval\",\"interval_s\":600,"
            "\"text\":\"Protocol interval now 600 sec\"}");
}

// Pulses a minute are pulses * 60 / interval: 94 over 300 s give 18.8, and 7000 give 1400. The
// five rows stand between the device line and the end line, so row n is lines[n].
TEST_F(JsonWriter, RowsWithAndWithoutTheirNumbers) {
  row(kNoon, 94, 300, 0.10146904F, 0, 0.012503F);
  row(kNoon + 300, 7000, 300, -1.0F, 1, 0.5F);  // "NaN": no uncertainty either
  row(kNoon + 300, 12, 0, 0.0F);                // no interval: no rate per minute
  row(32535216000, 1, 60, 1e-05F, 0, 1e-05F);   // after the year 3000: no time
  // The largest count. The pulses are printed as the exact integer, but the rate goes through a
  // double, which rounds 2^64 - 1 up to 2^64, hence the last digits 15 in one and 16 in the other.
  // A sigma of 0 is a known one and is not null.
  row(kNoon, 18446744073709551615U, 60, 40.17057F, 0, 0.0F);
  const std::vector<std::string> lines = end();
  ASSERT_EQ(lines.size(), 7U);
  EXPECT_EQ(lines[1],
            "{\"type\":\"row\",\"time\":\"2026-12-20T12:00:00Z\",\"pulses\":94,\"interval_s\":300,"
            "\"cpm\":18.8,\"usv_h\":0.10146904,\"usv_h_sigma\":0.012503,\"calibration_set\":0}");
  EXPECT_EQ(lines[2],
            "{\"type\":\"row\",\"time\":\"2026-12-20T12:05:00Z\",\"pulses\":7000,\"interval_s\":300,"
            "\"cpm\":1400,\"usv_h\":null,\"usv_h_sigma\":null,\"calibration_set\":1}");
  EXPECT_EQ(lines[3],
            "{\"type\":\"row\",\"time\":\"2026-12-20T12:05:00Z\",\"pulses\":12,\"interval_s\":0,"
            "\"cpm\":null,\"usv_h\":0,\"usv_h_sigma\":null,\"calibration_set\":0}");
  EXPECT_EQ(lines[4],
            "{\"type\":\"row\",\"time\":null,\"pulses\":1,\"interval_s\":60,\"cpm\":1,\"usv_h\":1e-05,"
            "\"usv_h_sigma\":1e-05,\"calibration_set\":0}");
  EXPECT_EQ(lines[5],
            "{\"type\":\"row\",\"time\":\"2026-12-20T12:00:00Z\",\"pulses\":18446744073709551615,"
            "\"interval_s\":60,\"cpm\":18446744073709551616,\"usv_h\":40.17057,\"usv_h_sigma\":0,"
            "\"calibration_set\":0}");
}

// Rows whose texts are made in their own ways: the time within the hour of
// the row before, in the next hour and back; pulses a minute copied from
// the pulses over a minute's interval but not where the pulses' text has no
// exponent and theirs would ("1e+05"); whole ones of a multiple of the
// pulses of five to nine digits, with and without an exponent; an interval
// that does not divide a minute; rates of 0 and -0; a calibration set of
// two digits.
TEST_F(JsonWriter, RowsWhoseNumbersTakeEachWay) {
  struct case_s {
    std::int64_t time;
    std::uint64_t pulses;
    std::uint32_t interval;
    float usv_h;
    std::uint8_t cds;
    float sigma;
    // The line from the value of "time" on; the check puts the common beginning before it.
    const char* line;
  };
  // The rate takes the shorter of the plain and the exponent form, and the plain one on a tie. So
  // 100000 becomes 1e+05 and 120000000 becomes 1.2e+08, but 120000 stays plain (six characters
  // against seven for 1.2e+05), as does 12300000 (eight against eight for 1.23e+07). The pulses
  // are always plain integers.
  const case_s cases[] = {
      {kNoon, 100000, 60, 0.0F, 0, 0.0F,
       "\"2026-12-20T12:00:00Z\",\"pulses\":100000,\"interval_s\":60,\"cpm\":1e+05,\"usv_h\":0,\"usv_h_sigma\":0,"
       "\"calibration_set\":0}"},
      {kNoon + 3599, 99999, 60, -0.0F, 1, 0.5F,
       "\"2026-12-20T12:59:59Z\",\"pulses\":99999,\"interval_s\":60,\"cpm\":99999,\"usv_h\":-0,\"usv_h_sigma\":0.5,"
       "\"calibration_set\":1}"},
      {kNoon + 3600, 120000, 60, 1.5F, 0, -1.0F,
       "\"2026-12-20T13:00:00Z\",\"pulses\":120000,\"interval_s\":60,\"cpm\":120000,\"usv_h\":1.5,"
       "\"usv_h_sigma\":null,\"calibration_set\":0}"},
      {kNoon + 1800, 50000, 30, 12.5F, 0, 0.25F,
       "\"2026-12-20T12:30:00Z\",\"pulses\":50000,\"interval_s\":30,\"cpm\":1e+05,\"usv_h\":12.5,"
       "\"usv_h_sigma\":0.25,\"calibration_set\":0}"},
      {kNoon + 1830, 6150000, 30, -1.0F, 0, -1.0F,
       "\"2026-12-20T12:30:30Z\",\"pulses\":6150000,\"interval_s\":30,\"cpm\":12300000,\"usv_h\":null,"
       "\"usv_h_sigma\":null,\"calibration_set\":0}"},
      {kNoon + 1860, 60000000, 30, -1.0F, 0, -1.0F,
       "\"2026-12-20T12:31:00Z\",\"pulses\":60000000,\"interval_s\":30,\"cpm\":1.2e+08,\"usv_h\":null,"
       "\"usv_h_sigma\":null,\"calibration_set\":0}"},
      {kNoon + 1890, 12345678, 30, -1.0F, 0, -1.0F,
       "\"2026-12-20T12:31:30Z\",\"pulses\":12345678,\"interval_s\":30,\"cpm\":24691356,\"usv_h\":null,"
       "\"usv_h_sigma\":null,\"calibration_set\":0}"},
      {kNoon + 1897, 7, 7, -1.0F, 0, -1.0F,
       "\"2026-12-20T12:31:37Z\",\"pulses\":7,\"interval_s\":7,\"cpm\":60,\"usv_h\":null,\"usv_h_sigma\":null,"
       "\"calibration_set\":0}"},
      {kNoon + 1904, 1, 7, -1.0F, 0, -1.0F,
       "\"2026-12-20T12:31:44Z\",\"pulses\":1,\"interval_s\":7,\"cpm\":8.571428571428571,\"usv_h\":null,"
       "\"usv_h_sigma\":null,\"calibration_set\":0}"},
      {kNoon + 1964, 0, 60, 0.0F, 12, 0.0F,
       "\"2026-12-20T12:32:44Z\",\"pulses\":0,\"interval_s\":60,\"cpm\":0,\"usv_h\":0,\"usv_h_sigma\":0,"
       "\"calibration_set\":12}"},
  };
  // All rows go through one run, so each time is written after that of the case above it.
  // Reordering the table changes which steps between hours are tested.
  for (const case_s& c : cases) row(c.time, c.pulses, c.interval, c.usv_h, c.cds, c.sigma);
  const std::vector<std::string> lines = end();
  // The two extra lines are the device line and the end line; row i is therefore at i + 1.
  ASSERT_EQ(lines.size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[i + 1], std::string("{\"type\":\"row\",\"time\":") + cases[i].line) << "row " << i;
  }
}

// Row times in another hour than the row before: of the same day (its date
// kept), of the days either side, at the ends of the calendar the reports
// print, and past them.
TEST_F(JsonWriter, RowTimesKeepTheDateOnlyWithinItsDay) {
  constexpr std::int64_t kLast = 32535215999;  // the last second the reports print
  // The order is the test: each time has to come out right whatever the row before it left behind.
  // 23:59:59 stands twice, reached first from the same day and then back from the next one. The
  // times after the two null ones check that an unprintable time leaves nothing wrong for the row
  // that follows.
  const struct {
    std::int64_t time;
    const char* text;
  } cases[] = {
      {kNoon, "\"2026-12-20T12:00:00Z\""},
      {kNoon + 3 * 3600 + 61, "\"2026-12-20T15:01:01Z\""},
      {kNoon + 12 * 3600 - 1, "\"2026-12-20T23:59:59Z\""},
      {kNoon + 12 * 3600, "\"2026-12-21T00:00:00Z\""},
      {kNoon + 12 * 3600 - 1, "\"2026-12-20T23:59:59Z\""},
      {kNoon - 12 * 3600, "\"2026-12-20T00:00:00Z\""},
      {kNoon - 12 * 3600 - 1, "\"2026-12-19T23:59:59Z\""},
      {kNoon + 9 * 3600, "\"2026-12-20T21:00:00Z\""},
      {0, "\"1970-01-01T00:00:00Z\""},
      {-1, "null"},
      {7200 + 5, "\"1970-01-01T02:00:05Z\""},
      {kLast, "\"3000-12-31T23:59:59Z\""},
      {kLast - 23 * 3600, "\"3000-12-31T00:59:59Z\""},
      {kLast + 1, "null"},
      {kLast - 86399, "\"3000-12-31T00:00:00Z\""},
  };
  // Only the time differs between the rows: one pulse in 60 s, no rate and no uncertainty, so the
  // rest of the expected line is constant.
  for (const auto& c : cases) row(c.time, 1, 60, -1.0F);
  const std::vector<std::string> lines = end();
  ASSERT_EQ(lines.size(), std::size(cases) + 2);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lines[i + 1], std::string("{\"type\":\"row\",\"time\":") + cases[i].text +
                                ",\"pulses\":1,\"interval_s\":60,\"cpm\":1,\"usv_h\":null,\"usv_h_sigma\":null,"
                                "\"calibration_set\":0}")
        << "row " << i;
  }
}

TEST_F(JsonWriter, EventsWithTheTextsOfTheReports) {
  r_.new_timestamp(&klreport_test::test_formats(), kNoon);
  // The interval is added to the time: 12:00:00 and 30 s are reported as 12:00:30.
  r_.oob_interval(&klreport_test::test_formats(), kNoon, 30);
  r_.dose_rate_overflow(&klreport_test::test_formats());
  r_.dose_alarm(&klreport_test::test_formats());
  r_.dose_rate_alarm(&klreport_test::test_formats());
  r_.cds_changed(&klreport_test::test_formats(), 1);
  // An interval of 0 has its own text, that the protocol has been stopped, where 600 reads
  // "Protocol interval now 600 sec".
  r_.interval_changed(&klreport_test::test_formats(), 0);
  r_.bad_data(&klreport_test::test_formats(), KLREPORT_BAD_DATE, 1);
  // A kind of bad data without a name is written as its number, not as a string, so the event is
  // still reported.
  r_.bad_data(&klreport_test::test_formats(), 99, 7);
  const std::vector<std::string> lines = end();
  const std::vector<std::string> expected = {
      kNoDevice,
      "{\"type\":\"event\",\"kind\":\"new_timestamp\",\"time\":\"2026-12-20T12:00:00Z\",\"text\":\"New timestamp\"}",
      "{\"type\":\"event\",\"kind\":\"oob_interval\",\"time\":\"2026-12-20T12:00:30Z\",\"interval_s\":30,"
      "\"text\":\"OOB protocol interval of 30 sec\"}",
      "{\"type\":\"event\",\"kind\":\"dose_rate_overflow\",\"text\":\"dH/dt overflowed\"}",
      "{\"type\":\"event\",\"kind\":\"dose_alarm\",\"text\":\"H alarm fired\"}",
      "{\"type\":\"event\",\"kind\":\"dose_rate_alarm\",\"text\":\"dH/dt alarm fired\"}",
      "{\"type\":\"event\",\"kind\":\"calibration_set\",\"calibration_set\":1,\"text\":\"CDS changed: 1\"}",
      "{\"type\":\"event\",\"kind\":\"interval\",\"interval_s\":0,\"text\":\"Protocol has been stopped\"}",
      "{\"type\":\"event\",\"kind\":\"bad_data\",\"data\":\"date\",\"value\":1,\"text\":\"Bad data\"}",
      "{\"type\":\"event\",\"kind\":\"bad_data\",\"data\":99,\"value\":7,\"text\":\"Bad data\"}",
  };
  // One more for the end line. The check is an ASSERT because the loop below would read past the
  // lines if some were missing.
  ASSERT_EQ(lines.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
}

// Device information after the log has begun is written where it comes.
TEST_F(JsonWriter, DeviceFieldsAfterTheDeviceObjectAreEvents) {
  // The row begins the log, so the device object goes out with nulls only. What is told later
  // cannot be put into it and comes as an event with the one field; "N/A" is null there too.
  row(kNoon, 1, 60, 0.5F);
  device(KLREPORT_SERIAL, "104233");
  device(KLREPORT_STATUS, "N/A");
  r_.valid_bytes(&klreport_test::test_formats(), 7);
  const std::vector<std::string> lines = end();
  ASSERT_EQ(lines.size(), 6U);
  EXPECT_EQ(lines[0], kNoDevice);
  EXPECT_EQ(lines[2], "{\"type\":\"event\",\"kind\":\"device\",\"serial\":\"104233\"}");
  EXPECT_EQ(lines[3], "{\"type\":\"event\",\"kind\":\"device\",\"status\":null}");
  EXPECT_EQ(lines[4], "{\"type\":\"event\",\"kind\":\"device\",\"valid_bytes\":7}");
}

// More bad data than the writer holds before the log: the device object goes
// out with what it has, and nothing is lost.
TEST_F(JsonWriter, MuchBadDataBeforeTheLogWritesTheDeviceEarly) {
  device(KLREPORT_FIRMWARE, "7.09");
  // The count has to stay above what the writer can hold. If all of them fitted, the serial given
  // next would still go into the device object, and the checks for its null and for its event
  // would fail.
  for (int i = 0; i < 17; ++i) r_.bad_data(&klreport_test::test_formats(), KLREPORT_BAD_FLAGS, 0);
  device(KLREPORT_SERIAL, "104233");
  const std::vector<std::string> lines = end();
  // The device line, the 17 bad data, the serial as an event, and the end.
  ASSERT_EQ(lines.size(), 1U + 17U + 1U + 1U);
  EXPECT_NE(lines[0].find("\"firmware\":\"7.09\""), std::string::npos);
  EXPECT_NE(lines[0].find("\"serial\":null"), std::string::npos);
  for (std::size_t i = 1; i <= 17; ++i) EXPECT_NE(lines[i].find("\"data\":\"flags\""), std::string::npos) << i;
  EXPECT_EQ(lines[18], "{\"type\":\"event\",\"kind\":\"device\",\"serial\":\"104233\"}");
}

TEST_F(JsonWriter, EndCarriesTheResultAndTheSummary) {
  device(KLREPORT_FIRMWARE, "7.09CA05");
  device(KLREPORT_DEVICE_TYPE, "Akku");
  // One minute before noon, which is also where the first row's 60 s begin. The log thus runs from
  // 11:59 to 13:04, a span of 65 minutes or 3900 s.
  r_.new_timestamp(&klreport_test::test_formats(), kNoon - 60);
  row(kNoon, 10, 60, 1.0F);
  // An hour after the last row; the next row's 240 s begin here, at 13:00, so the hour in between
  // is the one gap counted.
  r_.new_timestamp(&klreport_test::test_formats(), kNoon + 3600);
  // The mean is weighted by the intervals: (1 * 60 + 4 * 240) / 300 = 3.4, where a plain mean of
  // the two rates would be 2.5. The dose is the same sum over an hour's seconds, 1020 / 3600 =
  // 0.2833.
  row(kNoon + 3840, 80, 240, 4.0F);
  r_.dose_alarm(&klreport_test::test_formats());
  const std::vector<std::string> lines =
      end(KLREPORT_ANALYSIS_ERROR, 57, "parse_prot: premature eop \"x\"", KLREPORT_STOP_LOG_RECORD);
  EXPECT_EQ(lines.back(),
            "{\"type\":\"end\",\"code\":1,\"result\":\"analysis_error\","
            "\"message\":\"parse_prot: premature eop \\\"x\\\"\",\"line\":57,\"summary\":{\"firmware\":\"7.09CA05\","
            "\"device_type\":\"Akku\",\"serial\":null,\"first_time\":\"2026-12-20T11:59:00Z\","
            "\"last_time\":\"2026-12-20T13:04:00Z\",\"span_s\":3900,\"rows\":2,\"rows_with_rate\":2,\"pulses\":90,"
            "\"min_usv_h\":1,\"mean_usv_h\":3.4,\"max_usv_h\":4,\"max_time\":\"2026-12-20T13:04:00Z\","
            "\"dose_usv\":0.2833333333333333,\"dose_alarms\":1,\"dose_rate_alarms\":0,\"overflows\":0,"
            "\"new_timestamps\":2,\"stops\":0,\"gaps\":1},\"salvaged\":false,\"salvaged_rows\":null,"
            "\"stop\":\"log_record\",\"warnings\":[]" +
                std::string(kNoCounting));
}

// The salvage comes after the summary, the rows counted also when there are
// none; the keys before it are those of any end.
TEST(JsonWriterEnd, ASalvagedRunSaysSoAfterTheSummary) {
  const struct {
    // 0 is a count here and is written as 0; null is kept for a run that was not salvaged.
    std::int32_t rows;
    const char* keys;
  } cases[] = {
      {812, ",\"salvaged\":true,\"salvaged_rows\":812,\"stop\":\"dump_checksum\",\"warnings\":[]"},
      {0, ",\"salvaged\":true,\"salvaged_rows\":0,\"stop\":\"dump_checksum\",\"warnings\":[]"},
  };
  const char message[] = "parse_prot: checksum error: 76 vs. 70";
  for (const auto& c : cases) {
    std::string out;
    klreport::sink_open(klreport_test::test_formats().sink, collect, &out);
    // Begins anew for each case on the same state; the second case expects the same empty summary
    // as the first.
    klreport::json_begin(klreport_test::test_formats());
    // sizeof counts the terminating zero of the array, which must not become part of the message.
    klreport::json_end(klreport_test::test_formats(), {KLREPORT_ANALYSIS_ERROR, 30, message, sizeof message - 1, true,
                                                       c.rows, KLREPORT_STOP_DUMP_CHECKSUM});
    klreport::sink_close(klreport_test::test_formats().sink);
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1], std::string("{\"type\":\"end\",\"code\":1,\"result\":\"analysis_error\",\"message\":\"") +
                            message + "\",\"line\":30,\"summary\":" + kNoSummary + c.keys + kNoCounting);
  }
}

TEST_F(JsonWriter, CompleteRunHasNoMessageAndNoLine) {
  const std::vector<std::string> lines = end();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1], std::string("{\"type\":\"end\",\"code\":0,\"result\":\"ok\",\"message\":null,\"line\":null,"
                                  "\"summary\":") +
                          kNoSummary + kNotSalvaged);
}

// The warnings close the end object: one per kind met, clock_backwards
// first, each with its first row and the count of rows of its kind.
TEST(JsonWriterEnd, WarningsNameEachKindOfClockAnomalyOnce) {
  const klreport_anomaly back{KLREPORT_CLOCK_BACKWARDS, 57, kNoon, 150};
  // Later than the first of its kind, so it only raises the count to 2: the warning keeps row 57
  // and its 150 seconds.
  const klreport_anomaly back_later{KLREPORT_CLOCK_BACKWARDS, 90, kNoon + 600, 30};
  // Rows are counted from 0, so this is the first row and not a missing number. The seconds of
  // this kind are written as null, whatever the 0 here says.
  const klreport_anomaly unset{KLREPORT_CLOCK_UNSET, 0, 60, 0};
  const klreport_anomaly unset_next{KLREPORT_CLOCK_UNSET, 1, 120, 0};
  // Past 32535215999, the last second the reports print, so the time is null while the row and the
  // seconds are still given.
  const klreport_anomaly unprintable{KLREPORT_CLOCK_BACKWARDS, 3, 40000000000, 5};
  // Left open before the count, which each case adds together with the closing brace.
  const char kBack[] = "{\"kind\":\"clock_backwards\",\"row\":57,\"time\":\"2026-12-20T12:00:00Z\",\"seconds\":150,";
  const char kUnset[] = "{\"kind\":\"clock_unset\",\"row\":0,\"time\":\"1970-01-01T00:01:00Z\",\"seconds\":null,";
  const struct {
    const char* name;
    std::vector<klreport_anomaly> anomalies;
    std::string warnings;
  } cases[] = {
      {"clock set back", {back}, std::string("[") + kBack + "\"count\":1}]"},
      {"set back twice", {back, back_later}, std::string("[") + kBack + "\"count\":2}]"},
      {"unset", {unset, unset_next}, std::string("[") + kUnset + "\"count\":2}]"},
      {"both, in the order of the kinds",
       {unset, back},
       std::string("[") + kBack + "\"count\":1}," + kUnset + "\"count\":1}]"},
      {"a time the reports cannot print",
       {unprintable},
       "[{\"kind\":\"clock_backwards\",\"row\":3,\"time\":null,\"seconds\":5,\"count\":1}]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    klreport::sink_open(klreport_test::test_formats().sink, collect, &out);
    klreport::json_begin(klreport_test::test_formats());
    const klreport_records r = klreport::json_records();
    // The anomalies are handed over in the order of the case. In the case with both kinds the
    // unset clock comes first and is still listed second.
    for (const klreport_anomaly& a : c.anomalies) r.anomaly(&klreport_test::test_formats(), &a);
    klreport::json_end(klreport_test::test_formats(), {KLREPORT_OK, 0, kOk, 0, false, 0, KLREPORT_STOP_NONE});
    klreport::sink_close(klreport_test::test_formats().sink);
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 2U);  // an anomaly is no line of its own
    const std::string key = ",\"warnings\":";
    const std::size_t at = lines[1].find(key);
    // Has to stop the test here: npos plus the key's length of 12 would wrap round to 11, and the
    // text from there would be compared instead.
    ASSERT_NE(at, std::string::npos);
    // Compares everything up to the end of the line, so it also shows that the counting object
    // follows the warnings and closes the line.
    EXPECT_EQ(lines[1].substr(at + key.size()), c.warnings + kNoCounting);
  }
}

}  // namespace
