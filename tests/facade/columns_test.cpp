// klreport_read_columns: the rows in the caller's arrays are the rows of
// klreport_read, every other item still reaches the callbacks, and a run
// never writes beyond the arrays or the struct the caller has.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/c_runs.h"
#include "support/calibration_helpers.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::item_E;
using klreport_test::item_s;

constexpr std::uint32_t kRoom = 4096;

struct arrays_s {
  std::vector<std::int64_t> time = std::vector<std::int64_t>(kRoom, -7);
  std::vector<std::uint64_t> pulses = std::vector<std::uint64_t>(kRoom, 7);
  std::vector<std::uint32_t> interval = std::vector<std::uint32_t>(kRoom, 7);
  std::vector<double> usv_h = std::vector<double>(kRoom, -7.0);
  std::vector<std::uint8_t> cds = std::vector<std::uint8_t>(kRoom, 7);

  klreport_columns columns(std::uint32_t capacity) {
    klreport_columns c{};
    c.size = sizeof c;
    c.capacity = capacity;
    c.time = time.data();
    c.pulses = pulses.data();
    c.interval = interval.data();
    c.usv_h = usv_h.data();
    c.calibration_set = cds.data();
    return c;
  }
};

std::string example(const char* name) {
  std::ifstream f(std::string(KLREPORT_SOURCE_DIR) + "/examples/" + name + ".txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Rates of every size, a change of calibration set and, with a rate scale
// of 512, rows that have no rate (60 pulses in 60 s).
std::string mixed_log() {
  klreport_test::transcript_s t;
  t.calibration = {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 00", klreport_test::cdi20(600, 256, 512, 1),
                   "00 00 00 00 00"};
  t.log = {0xF5, 0x0B};  // interval 60 s
  for (std::uint32_t e = 0; e < 8; ++e) {
    for (std::uint32_t m : {0U, 1U, 30U, 60U, 99U, 1000U, 4095U}) {
      const std::vector<std::uint8_t> r = klreport_test::pulse_record(e, m);
      t.log.insert(t.log.end(), r.begin(), r.end());
    }
    if (e == 3) t.log.insert(t.log.end(), {0xF5, 0xEB});
  }
  return t.text();
}

// The JSON Lines' number of a dose rate: the shortest decimal that reads back
// to the float, read by strtod.
double json_value(float v) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
  *end = '\0';
  return std::strtod(text, nullptr);
}

std::vector<klreport_row> rows_of(const std::vector<item_s>& items) {
  std::vector<klreport_row> rows;
  for (const item_s& i : items) {
    if (i.kind == item_E::row) rows.push_back(i.row);
  }
  return rows;
}

std::vector<item_s> without_rows(const std::vector<item_s>& items) {
  std::vector<item_s> rest;
  for (const item_s& i : items) {
    if (i.kind != item_E::row) rest.push_back(i);
  }
  return rest;
}

TEST(Columns, AreTheRowsOfTheRecordsAndTheOtherItemsStillCome) {
  for (const std::string& transcript : {example("fw540-dumpline5"), example("fw650-dumpline6"),
                                        example("fw709-two-sets"), mixed_log(), std::string("v\r\n")}) {
    const klreport_test::read_run_s expected = klreport_test::read_items(transcript);
    const std::vector<klreport_row> rows = rows_of(expected.items);
    ASSERT_LE(rows.size(), kRoom);
    arrays_s a;
    klreport_columns columns = a.columns(kRoom);
    klreport_records records = klreport_test::collecting_records();
    records.row = nullptr;
    std::vector<item_s> items;
    klreport_result result = klreport_test::empty_result();
    const std::int32_t code =
        klreport_read_columns(transcript.data(), transcript.size(), 0, &columns, &records, &items, &result);

    EXPECT_EQ(code, expected.code);
    EXPECT_EQ(std::memcmp(&result, &expected.result, sizeof result), 0);
    EXPECT_EQ(items, without_rows(expected.items));
    ASSERT_EQ(columns.count, rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(a.time[i], rows[i].time);
      EXPECT_EQ(a.pulses[i], rows[i].pulses);
      EXPECT_EQ(a.interval[i], rows[i].interval);
      EXPECT_EQ(a.cds[i], rows[i].cds);
      if (rows[i].has_rate != 0) {
        EXPECT_EQ(a.usv_h[i], json_value(rows[i].usv_h));
        EXPECT_EQ(static_cast<float>(a.usv_h[i]), rows[i].usv_h);
      } else {
        EXPECT_TRUE(std::isnan(a.usv_h[i]));
      }
    }
    EXPECT_EQ(a.time[rows.size()], -7) << "nothing written after the last row";
  }
}

TEST(Columns, MixedLogHasRowsWithoutARateAndBothSets) {
  const std::vector<klreport_row> rows = rows_of(klreport_test::read_items(mixed_log()).items);
  ASSERT_GT(rows.size(), 30U);
  bool no_rate = false, second_set = false;
  for (const klreport_row& r : rows) {
    no_rate = no_rate || r.has_rate == 0;
    second_set = second_set || r.cds == 1;
  }
  EXPECT_TRUE(no_rate);
  EXPECT_TRUE(second_set);
}

TEST(Columns, FewerPlacesThanRowsStoreTheFirstAndCountAll) {
  const std::string transcript = example("fw709-two-sets");
  arrays_s a;
  klreport_columns columns = a.columns(10);
  columns.pulses = nullptr;  // a column not wanted
  klreport_records row_records = klreport_test::collecting_records();
  std::vector<item_s> items;
  ASSERT_EQ(klreport_read_columns(transcript.data(), transcript.size(), 0, &columns, &row_records, &items, nullptr),
            KLREPORT_OK);
  const std::vector<klreport_row> rows = rows_of(items);  // a row callback is called as well
  EXPECT_EQ(columns.count, rows.size());
  EXPECT_EQ(rows.size(), 189U);
  EXPECT_EQ(a.time[9], rows[9].time);
  EXPECT_EQ(a.time[10], -7);
  EXPECT_EQ(a.pulses[0], 7U);
}

TEST(Columns, AnOlderStructGetsOnlyTheFieldsItHas) {
  const std::string transcript = example("fw709-two-sets");
  arrays_s a;
  klreport_columns columns = a.columns(kRoom);
  columns.size = offsetof(klreport_columns, usv_h);  // ends after `interval`
  ASSERT_EQ(klreport_read_columns(transcript.data(), transcript.size(), 0, &columns, nullptr, nullptr, nullptr),
            KLREPORT_OK);
  EXPECT_EQ(columns.count, 189U);
  EXPECT_NE(a.interval[0], 7U);
  EXPECT_EQ(a.usv_h[0], -7.0);
  EXPECT_EQ(a.cds[0], 7U);
}

TEST(Columns, BadArgumentsAreRefused) {
  arrays_s a;
  klreport_columns zero = a.columns(kRoom);
  zero.size = 0;
  klreport_columns good = a.columns(kRoom);
  klreport_records no_size{};
  const struct {
    const char* name;
    klreport_columns* columns;
    const klreport_records* records;
    std::uint32_t flags;
  } cases[] = {{"null columns", nullptr, nullptr, 0},
               {"columns of size 0", &zero, nullptr, 0},
               {"records of size 0", &good, &no_size, 0},
               {"unknown flag", &good, nullptr, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    klreport_result result = klreport_test::empty_result();
    EXPECT_EQ(klreport_read_columns("v\r\n", 3, c.flags, c.columns, c.records, nullptr, &result),
              KLREPORT_BAD_ARGUMENT);
    EXPECT_EQ(result.code, KLREPORT_BAD_ARGUMENT);
  }
  EXPECT_EQ(a.time[0], -7);
}

// The hints: by the stop kind, with the line; none where the command gives
// its own or none; cut to the buffer, with the whole length returned.
TEST(Hint, IsKeyedOnTheStopKind) {
  const struct {
    std::int32_t stop;
    std::uint32_t line;
    const char* message;
    const char* hint;
  } cases[] = {
      {KLREPORT_STOP_DUMP_CHECKSUM, 12, "parse_prot: checksum error",
       "dump line 12 was garbled in transfer: its checksum does not match its bytes; read the log out again"},
      {KLREPORT_STOP_NO_STATUS, 4, "end of dump reached",
       "the answer to \"s\" (status) is missing: this firmware gives one after \"h\""},
      {KLREPORT_STOP_CAL2_HEADER, 9, "parse_cdh1: V3 corrupt",
       "item V3 (word 4) of the second calibration header, line 9, is missing or malformed"},
      {KLREPORT_STOP_CAL_HEADER, 9, "parse_cdh: corrupt", ""},
      {KLREPORT_STOP_NONE, 0, "", ""},
      {KLREPORT_STOP_EMPTY, 0, "end of dump reached", ""},
      {KLREPORT_STOP_ROW_OVERFLOW, 2486, "ERROR: Input buffer row count overflow!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    klreport_result r = klreport_test::empty_result();
    r.stop = c.stop;
    r.line = c.line;
    std::strcpy(r.message, c.message);
    char buffer[KLREPORT_HINT_CAPACITY];
    EXPECT_EQ(klreport_hint(&r, buffer, sizeof buffer), std::strlen(c.hint));
    EXPECT_STREQ(buffer, c.hint);
  }
}

TEST(Hint, IsCutToTheBufferAndNeedsTheStopField) {
  klreport_result r = klreport_test::empty_result();
  r.stop = KLREPORT_STOP_DUMP_CHECKSUM;
  r.line = 12;
  char small[10];
  const std::size_t whole = klreport_hint(&r, small, sizeof small);
  EXPECT_GT(whole, sizeof small);
  EXPECT_STREQ(small, "dump line");
  EXPECT_EQ(klreport_hint(&r, nullptr, 0), whole);
  r.size = offsetof(klreport_result, stop);
  char buffer[KLREPORT_HINT_CAPACITY] = "x";
  EXPECT_EQ(klreport_hint(&r, buffer, sizeof buffer), 0U);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
