// klreport_read_columns: the rows in the caller's arrays are the rows of
// klreport_read, every other item still reaches the callbacks, and a run
// never writes beyond the arrays or the struct the caller has.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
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

// Places in each row array; this must stay above the row count of the transcripts read with it,
// because the place after the last row is read as a sentinel.
constexpr std::uint32_t kRoom = 4096;

// Each place starts as -7 or 7, so a place still holding that value counts as not written. The
// vectors own the memory and klreport_columns only points into it, so this object must outlive the
// read and its vectors must not be resized.
struct arrays_s {
  std::vector<std::int64_t> time = std::vector<std::int64_t>(kRoom, -7);
  std::vector<std::uint64_t> pulses = std::vector<std::uint64_t>(kRoom, 7);
  std::vector<std::uint32_t> interval = std::vector<std::uint32_t>(kRoom, 7);
  std::vector<double> usv_h = std::vector<double>(kRoom, -7.0);
  std::vector<std::uint8_t> cds = std::vector<std::uint8_t>(kRoom, 7);

  // `capacity` may be below kRoom to test a short array, but not above it, as the vectors hold
  // kRoom places. The zeroed struct leaves the item, anomaly and text arrays null, that is, not
  // wanted.
  klreport_columns columns(std::uint32_t capacity) {
    klreport_columns c{};
    // The size says which fields the caller's struct has; some tests lower it afterwards to stand
    // for an older caller.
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
  // Binary mode keeps the line ends of the transcript as they are in the file. A file that cannot
  // be opened yields an empty string here, so it shows only in the checks of the test that uses
  // it.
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
  // Eight values of `e` with seven of `m` give 56 pulse records.
  for (std::uint32_t e = 0; e < 8; ++e) {
    for (std::uint32_t m : {0U, 1U, 30U, 60U, 99U, 1000U, 4095U}) {
      const std::vector<std::uint8_t> r = klreport_test::pulse_record(e, m);
      t.log.insert(t.log.end(), r.begin(), r.end());
    }
    // The change of set comes after the fourth group, so 28 records lie on either side of it and
    // both sets get rows.
    if (e == 3) t.log.insert(t.log.end(), {0xF5, 0xEB});
  }
  return t.text();
}

// The JSON Lines' number of a dose rate: the shortest decimal that reads back
// to the float, read by strtod.
double json_value(float v) {
  // One byte is held back from to_chars, which writes no terminator of its own, so that strtod
  // gets a terminated string.
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text - 1, v).ptr;
  *end = '\0';
  // For example 0.1F becomes the text 0.1 and then the double nearest to 0.1, while widening the
  // float directly would give about 0.10000000149.
  return std::strtod(text, nullptr);
}

// Keeps the order of the callbacks, so index i here is the same row as index i in the caller's
// arrays.
std::vector<klreport_row> rows_of(const std::vector<item_s>& items) {
  std::vector<klreport_row> rows;
  for (const item_s& i : items) {
    if (i.kind == item_E::row) rows.push_back(i.row);
  }
  return rows;
}

// The complement of rows_of: anomalies stay in, as they too must still reach the callbacks when
// rows go to arrays.
std::vector<item_s> without_rows(const std::vector<item_s>& items) {
  std::vector<item_s> rest;
  for (const item_s& i : items) {
    if (i.kind != item_E::row) rest.push_back(i);
  }
  return rest;
}

// Each transcript is read twice, by klreport_read through read_items and by klreport_read_columns,
// and the second run is held to the first. The return code is compared with that of the first run
// and not with KLREPORT_OK, so a transcript that ends in an error can be a case too.
TEST(Columns, AreTheRowsOfTheRecordsAndTheOtherItemsStillCome) {
  for (const std::string& transcript : {example("fw540-dumpline5"), example("fw650-dumpline6"),
                                        example("fw709-two-sets"), mixed_log(), std::string("v\r\n")}) {
    const klreport_test::read_run_s expected = klreport_test::read_items(transcript);
    const std::vector<klreport_row> rows = rows_of(expected.items);
    ASSERT_LE(rows.size(), kRoom);
    arrays_s a;
    klreport_columns columns = a.columns(kRoom);
    klreport_records records = klreport_test::collecting_records();
    // Without a row callback the rows can only arrive in the arrays, so the collected items must
    // equal the expected ones with the rows taken out.
    records.row = nullptr;
    std::vector<item_s> items;
    klreport_result result = klreport_test::empty_result();
    const std::int32_t code =
        klreport_read_columns(transcript.data(), transcript.size(), 0, &columns, &records, &items, &result);

    EXPECT_EQ(code, expected.code);
    // This compares all bytes of the struct, including padding and whatever follows the end of the
    // message, so bytes the library leaves alone must start out the same in both runs.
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
        // The array holds doubles while the row holds a float. The double must be exactly the
        // number of the JSON Lines, and on the next line it must also narrow back to the same
        // float.
        EXPECT_EQ(a.usv_h[i], json_value(rows[i].usv_h));
        EXPECT_EQ(static_cast<float>(a.usv_h[i]), rows[i].usv_h);
      } else {
        // A row without a rate still takes its place in the array, marked by NaN, so the columns
        // stay aligned. NaN is unequal to itself, hence isnan and not EXPECT_EQ.
        EXPECT_TRUE(std::isnan(a.usv_h[i]));
      }
    }
    EXPECT_EQ(a.time[rows.size()], -7) << "nothing written after the last row";
  }
}

// Guards the test data: if mixed_log lost its rows without a rate or its second set, the
// comparison above would still pass but no longer cover them.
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
  // The vectors really have kRoom places, so a write past the stated 10 would show as a changed
  // sentinel and not damage other memory.
  klreport_columns columns = a.columns(10);
  columns.pulses = nullptr;  // a column not wanted
  klreport_records row_records = klreport_test::collecting_records();
  std::vector<item_s> items;
  ASSERT_EQ(klreport_read_columns(transcript.data(), transcript.size(), 0, &columns, &row_records, &items, nullptr),
            KLREPORT_OK);
  const std::vector<klreport_row> rows = rows_of(items);  // a row callback is called as well
  EXPECT_EQ(columns.count, rows.size());
  EXPECT_EQ(rows.size(), 189U);
  // Index 9 is the last place within the capacity and index 10 the first beyond it.
  EXPECT_EQ(a.time[9], rows[9].time);
  EXPECT_EQ(a.time[10], -7);
  EXPECT_EQ(a.pulses[0], 7U);
}

TEST(Columns, AnOlderStructGetsOnlyTheFieldsItHas) {
  const std::string transcript = example("fw709-two-sets");
  arrays_s a;
  klreport_columns columns = a.columns(kRoom);
  // The pointers for usv_h and calibration_set are still set, but they lie beyond the stated size.
  // Their arrays keeping the sentinels shows that the library goes by the size and not by the
  // pointers.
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
  // Each case has one bad argument and is otherwise valid, so the refusal can only come from that
  // argument.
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
    // The result struct is filled in on a refusal as well, with the same code as the return value.
    EXPECT_EQ(result.code, KLREPORT_BAD_ARGUMENT);
  }
  // `zero` and `good` point into the same arrays, so this one check covers the cases that passed
  // either struct.
  EXPECT_EQ(a.time[0], -7);
}

// The other items in bulk: every item of the callbacks, in their order, with
// the rows before it; the anomalies as the anomaly callback gives them.

// A 7.09 transcript with bad data of the device information (serial below
// 6240, unknown tube and type letters) and of a log timestamp, and both
// kinds of clock anomaly.
std::string bad_data_and_anomalies() {
  using klreport_test::bcd;
  klreport_test::transcript_s t;
  t.sn = "001000";
  t.suffix = "XZ05";
  const std::vector<std::uint8_t> row = klreport_test::pulse_record(0, 100);
  const std::vector<std::uint8_t> ts = {0xF5, 0xED, bcd(0), bcd(20), bcd(10), bcd(20), bcd(12), bcd(26)};
  // Differs from `ts` in one byte only, 0 where that has 20, which puts the clock back.
  const std::vector<std::uint8_t> earlier = {0xF5, 0xED, bcd(0), bcd(0), bcd(10), bcd(20), bcd(12), bcd(26)};
  const std::vector<std::uint8_t> bad_date = {0xF5, 0xED, 0x00, 0x00, 0x12, 0x00, 0x01, 0x26};  // day 0
  t.log = {0xF5, 0x0B};
  // The order makes the anomalies: two rows come before any timestamp, two follow the first one,
  // then the clock goes back, and last comes a timestamp with an impossible day.
  for (const auto* run : {&row, &row, &ts, &row, &row, &earlier, &row, &bad_date, &row}) {
    t.log.insert(t.log.end(), run->begin(), run->end());
  }
  return t.text();
}

// `transcript` with a checksum error in its last dump line.
std::string garbled(std::string transcript) {
  // Starting three characters before the end skips the line break that closes the transcript, so
  // `end` is the break before its last line and the line garbled is the one before that.
  const std::size_t end = transcript.rfind("\r\n", transcript.size() - 3);
  std::size_t at = transcript.rfind("\r\n", end - 1);
  // `at` is the break before the dump line and takes two characters, so the search starts 38
  // characters into the line. Looking for a hex digit avoids replacing a separator.
  at = transcript.find_first_of("0123456789ABCDEF", at + 40);
  // The new character is another hex digit and differs from the old one, 0 becoming 1 and anything
  // else 0, so the line keeps its form and only its content changes.
  transcript[at] = transcript[at] == '0' ? '1' : '0';
  return transcript;
}

// Each vector is one element longer than the room asked for, and that last element keeps its
// sentinel unless something writes past the capacity. It also keeps data() non-null for a room of
// 0, which matters because a null array means "not wanted" and is not counted.
struct bulk_s {
  std::vector<klreport_item> items;
  std::vector<klreport_anomaly> anomalies;
  std::vector<char> texts;

  bulk_s(std::size_t items_room, std::size_t anomaly_room, std::size_t text_room)
      : items(items_room + 1, klreport_item{-7, 7, 7, 7, 7, 7, 7}),
        anomalies(anomaly_room + 1, klreport_anomaly{-7, 7, 7, 7}),
        texts(text_room + 1, '#') {}

  // States the capacities without the sentinel element. The struct borrows the vectors' memory, so
  // this object must outlive its use.
  void into(klreport_columns& c) {
    c.item_capacity = static_cast<std::uint32_t>(items.size() - 1);
    c.items = items.data();
    c.anomaly_capacity = static_cast<std::uint32_t>(anomalies.size() - 1);
    c.anomalies = anomalies.data();
    c.text_capacity = static_cast<std::uint32_t>(texts.size() - 1);
    c.texts = texts.data();
  }
};

// The order must follow the KLREPORT_ITEM_ constants from DEVICE to CDS_CHANGED, since item_of
// looks a kind up at index kind - 1.
constexpr item_E kItemKinds[] = {item_E::device,     item_E::bad_data, item_E::valid_bytes, item_E::interval,
                                 item_E::timestamp,  item_E::oob,      item_E::overflow,    item_E::dose_alarm,
                                 item_E::rate_alarm, item_E::cds};

// An item in bulk as the callback's item: the fields it does not use are 0,
// or the comparison shows them.
item_s item_of(const klreport_item& b, const std::vector<char>& texts) {
  // Checked before the lookup, so an unknown kind or the sentinel -7 cannot index outside the
  // table. Such an item becomes a row, which placed_items never returns, and so fails the
  // comparison.
  const bool known = b.kind >= KLREPORT_ITEM_DEVICE && b.kind <= KLREPORT_ITEM_CDS_CHANGED;
  item_s i(known ? kItemKinds[b.kind - 1] : item_E::row);
  const bool device = b.kind == KLREPORT_ITEM_DEVICE;
  // `value` and `detail` change places for a device item: its field is in `value` and its value in
  // `detail`.
  i.field = device ? static_cast<std::int32_t>(b.value) : b.detail;
  i.value = device ? static_cast<std::uint32_t>(b.detail) : b.value;
  i.time = b.time;
  // The sum is done in size_t, so a large offset and length cannot wrap round in 32 bits. The
  // strict comparison keeps the byte after the text, where a device text has its NUL, inside the
  // vector too.
  if (b.text + std::size_t{b.length} < texts.size()) {
    i.text.assign(texts.data() + b.text, b.length);
    if (device && texts[b.text + b.length] != '\0') i.text += "<no NUL>";
  } else {
    i.text = "<outside the texts>";
  }
  return i;
}

struct placed_s {
  item_s item;
  std::uint32_t row;  // rows before it
  bool operator==(const placed_s& o) const { return item == o.item && row == o.row; }
};

// The callbacks' items but rows and anomalies, each with the rows before it.
std::vector<placed_s> placed_items(const std::vector<item_s>& items) {
  std::vector<placed_s> placed;
  std::uint32_t rows = 0;
  for (const item_s& i : items) {
    if (i.kind == item_E::row) {
      ++rows;
    } else if (i.kind != item_E::anomaly) {
      // `rows` is the count so far: a device item, two rows and a timestamp give the device item 0
      // and the timestamp 2.
      placed.push_back({i, rows});
    }
  }
  return placed;
}

std::vector<klreport_anomaly> anomalies_of(const std::vector<item_s>& items) {
  std::vector<klreport_anomaly> anomalies;
  for (const item_s& i : items) {
    if (i.kind == item_E::anomaly) {
      anomalies.push_back({i.field, static_cast<std::int32_t>(i.value), i.time, i.seconds});
    }
  }
  return anomalies;
}

// The C struct has no comparison of its own, and comparing members leaves padding out.
bool same(const klreport_anomaly& a, const klreport_anomaly& b) {
  return a.kind == b.kind && a.row == b.row && a.time == b.time && a.seconds == b.seconds;
}

// `items` and `anomalies` are copies, but the pointers in `columns` still lead into the bulk_s and
// arrays_s given to read_bulk.
struct bulk_run_s {
  std::int32_t code;
  klreport_result result;
  klreport_columns columns;
  std::vector<placed_s> items;  // those stored
  std::vector<klreport_anomaly> anomalies;
};

bulk_run_s read_bulk(const std::string& transcript, std::uint32_t flags, bulk_s& bulk, arrays_s& rows,
                     const klreport_records* records = nullptr, void* user = nullptr) {
  bulk_run_s run{0, klreport_test::empty_result(), rows.columns(kRoom), {}, {}};
  bulk.into(run.columns);
  run.code =
      klreport_read_columns(transcript.data(), transcript.size(), flags, &run.columns, records, user, &run.result);
  // The counts are those of the log and may exceed the capacities, so only the smaller of the two
  // may be read back.
  const std::uint32_t items = std::min(run.columns.item_count, run.columns.item_capacity);
  for (std::uint32_t i = 0; i < items; ++i)
    run.items.push_back({item_of(bulk.items[i], bulk.texts), bulk.items[i].row});
  const std::uint32_t anomalies = std::min(run.columns.anomaly_count, run.columns.anomaly_capacity);
  run.anomalies.assign(bulk.anomalies.begin(), bulk.anomalies.begin() + anomalies);
  return run;
}

struct bulk_case {
  const char* name;
  std::string transcript;
  std::uint32_t flags;
};

std::vector<bulk_case> bulk_cases() {
  const std::string bad = bad_data_and_anomalies();
  return {{"fw540-dumpline5", example("fw540-dumpline5"), 0},
          {"fw650-dumpline6", example("fw650-dumpline6"), 0},
          {"fw709-two-sets", example("fw709-two-sets"), 0},
          {"bad data and anomalies", bad, 0},
          {"garbled dump", garbled(bad), 0},
          {"garbled dump, salvaged", garbled(bad), KLREPORT_SALVAGE},
          {"end of dump reached", "v\r\n", 0},
          {"empty", "", 0}};
}

TEST(ColumnItems, AreTheCallbacksItemsInTheirOrderWithTheRowsBeforeThem) {
  // One more than the kinds in the table, because item_E has `row` among the values that index
  // this array.
  bool seen[sizeof kItemKinds / sizeof kItemKinds[0] + 1] = {};
  bool anomaly_kinds[3] = {};
  for (const bulk_case& c : bulk_cases()) {
    SCOPED_TRACE(c.name);
    const klreport_test::read_run_s expected = klreport_test::read_items(c.transcript, c.flags);
    const std::vector<placed_s> items = placed_items(expected.items);
    const std::vector<klreport_anomaly> anomalies = anomalies_of(expected.items);
    bulk_s bulk(256, 256, 4096);
    arrays_s rows;
    const bulk_run_s run = read_bulk(c.transcript, c.flags, bulk, rows);

    EXPECT_EQ(run.code, expected.code);
    EXPECT_EQ(std::memcmp(&run.result, &expected.result, sizeof run.result), 0);
    EXPECT_EQ(run.columns.count, rows_of(expected.items).size());
    // The stored items are compared in full, so the room of 256 given above must be enough for
    // each case.
    ASSERT_EQ(run.columns.item_count, items.size());
    EXPECT_EQ(run.items, items);
    ASSERT_EQ(run.columns.anomaly_count, anomalies.size());
    for (std::size_t i = 0; i < anomalies.size(); ++i) EXPECT_TRUE(same(run.anomalies[i], anomalies[i])) << i;
    std::uint32_t text_bytes = 0;
    for (const placed_s& p : items) {
      // A text takes its length and a NUL, so 6 characters count as 7. Only device items add to
      // the sum, although other items may have a text in the callbacks' form.
      if (p.item.kind == item_E::device) text_bytes += static_cast<std::uint32_t>(p.item.text.size()) + 1;
      seen[static_cast<int>(p.item.kind)] = true;  // item_E: device .. cds, with row among them
    }
    EXPECT_EQ(run.columns.text_count, text_bytes);
    for (const klreport_anomaly& a : anomalies) anomaly_kinds[a.kind] = true;
    if (c.flags == KLREPORT_SALVAGE) {
      EXPECT_EQ(run.result.salvaged, 1);
    }
  }
  // The cases together must produce each kind in the table, or the comparison above would have
  // left one untested.
  for (const item_E kind : kItemKinds) EXPECT_TRUE(seen[static_cast<int>(kind)]) << static_cast<int>(kind);
  EXPECT_TRUE(anomaly_kinds[KLREPORT_CLOCK_BACKWARDS]);
  EXPECT_TRUE(anomaly_kinds[KLREPORT_CLOCK_UNSET]);
}

// Arrays too small for the log: the counts are the log's, what fit is stored
// and nothing is written beyond the capacities.
TEST(ColumnItems, TooSmallArraysStoreWhatFitsAndCountAll) {
  const std::string transcript = bad_data_and_anomalies();
  bulk_s whole(256, 256, 4096);
  arrays_s whole_rows;
  const bulk_run_s full = read_bulk(transcript, 0, whole, whole_rows);
  // The last case below takes one off each count, so these minimums keep it a case that still
  // stores something.
  ASSERT_GT(full.columns.item_count, 12U);
  ASSERT_GE(full.columns.anomaly_count, 2U);
  // The extra byte is the NUL; one byte less than this and the first text must not be stored.
  const std::uint32_t first_text = whole.items[0].length + 1;  // the analyser's identification
  const struct {
    const char* name;
    std::size_t items, anomalies, texts;
  } cases[] = {{"no room", 0, 0, 0},
               {"one of each, the first text but one byte", 1, 1, first_text - 1},
               {"one of each, the first text exactly", 1, 1, first_text},
               {"all items but the last, texts but the last byte", full.columns.item_count - 1,
                full.columns.anomaly_count - 1, full.columns.text_count - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bulk_s bulk(c.items, c.anomalies, c.texts);
    arrays_s rows;
    const bulk_run_s run = read_bulk(transcript, 0, bulk, rows);
    EXPECT_EQ(run.code, full.code);
    EXPECT_EQ(run.columns.item_count, full.columns.item_count);
    EXPECT_EQ(run.columns.anomaly_count, full.columns.anomaly_count);
    EXPECT_EQ(run.columns.text_count, full.columns.text_count);
    EXPECT_EQ(run.columns.count, full.columns.count);
    // The stored items are the first ones, whatever became of their texts.
    for (std::size_t i = 0; i < c.items; ++i) {
      EXPECT_EQ(bulk.items[i].kind, whole.items[i].kind) << i;
      // The offset and length are the same as with enough room, even for a text that was left out.
      EXPECT_EQ(bulk.items[i].text, whole.items[i].text) << i;
      EXPECT_EQ(bulk.items[i].length, whole.items[i].length) << i;
    }
    for (std::size_t i = 0; i < c.anomalies; ++i) EXPECT_TRUE(same(bulk.anomalies[i], whole.anomalies[i])) << i;
    EXPECT_EQ(bulk.items[c.items].kind, -7) << "an item beyond the capacity";
    EXPECT_EQ(bulk.anomalies[c.anomalies].kind, -7) << "an anomaly beyond the capacity";
    EXPECT_EQ(bulk.texts[c.texts], '#') << "a text byte beyond the capacity";
    // A text is stored whole or not at all.
    const std::string stored(bulk.texts.data(), c.texts);
    const std::string expected(whole.texts.data(), c.texts);
    // The last NUL within the capacity ends the last text that fits. With "AB", NUL, "CDE", NUL
    // and room for 5 bytes, it is at index 2, so 3 bytes are expected.
    const std::size_t whole_texts = expected.rfind('\0') == std::string::npos ? 0 : expected.rfind('\0') + 1;
    EXPECT_EQ(stored.substr(0, whole_texts), expected.substr(0, whole_texts));
    // The rest must be untouched, so neither the start of a text that does not fit nor a later,
    // shorter one may be put there.
    EXPECT_EQ(stored.substr(whole_texts), std::string(c.texts - whole_texts, '#'));
  }
}

// A null array is not wanted: neither stored nor counted, the callbacks
// still called. With the arrays, the callbacks are called as well.
TEST(ColumnItems, NullArraysAreNotWantedAndCallbacksStillCome) {
  const std::string transcript = bad_data_and_anomalies();
  const klreport_test::read_run_s expected = klreport_test::read_items(transcript);
  const klreport_records records = klreport_test::collecting_records();
  {
    bulk_s bulk(256, 256, 4096);
    arrays_s rows;
    std::vector<item_s> items;
    const bulk_run_s run = read_bulk(transcript, 0, bulk, rows, &records, &items);
    EXPECT_EQ(items, expected.items);
    EXPECT_EQ(run.items, placed_items(expected.items));
  }
  arrays_s rows;
  klreport_columns columns = rows.columns(kRoom);
  bulk_s bulk(256, 256, 4096);
  bulk.into(columns);
  columns.items = nullptr;
  columns.anomalies = nullptr;
  columns.texts = nullptr;
  // Starting from 99 shows that the counts are set to 0 and not just left as they were.
  columns.item_count = columns.anomaly_count = columns.text_count = 99;
  std::vector<item_s> items;
  ASSERT_EQ(klreport_read_columns(transcript.data(), transcript.size(), 0, &columns, &records, &items, nullptr),
            expected.code);
  EXPECT_EQ(items, expected.items);
  EXPECT_EQ(columns.item_count, 0U);
  EXPECT_EQ(columns.anomaly_count, 0U);
  EXPECT_EQ(columns.text_count, 0U);
  // Items without their texts: the item stored, its text neither stored nor counted.
  bulk_s no_texts(256, 256, 0);
  klreport_columns only_items = rows.columns(kRoom);
  no_texts.into(only_items);
  // Only the pointer makes the texts unwanted; with room for 0 bytes but an array given, they
  // would still be counted.
  only_items.texts = nullptr;
  ASSERT_EQ(klreport_read_columns(transcript.data(), transcript.size(), 0, &only_items, nullptr, nullptr, nullptr),
            expected.code);
  EXPECT_EQ(only_items.item_count, placed_items(expected.items).size());
  EXPECT_EQ(only_items.text_count, 0U);
  EXPECT_EQ(no_texts.items[0].kind, KLREPORT_ITEM_DEVICE);
  EXPECT_EQ(no_texts.items[0].text, 0U);
  EXPECT_EQ(no_texts.items[0].length, expected.items[0].text.size());
}

// A struct of the size before the bulk items has none of their fields
// touched: its items come through the callbacks only.
TEST(ColumnItems, AnOlderStructKeepsTheCallbacks) {
  const std::string transcript = example("fw709-two-sets");
  arrays_s rows;
  bulk_s bulk(256, 256, 4096);
  struct {
    klreport_columns columns;
    char after[64];
  } older{};
  older.columns = rows.columns(kRoom);
  bulk.into(older.columns);
  // This must follow columns(), which sets the full size. The pointers and counts set around it
  // now lie beyond the size, so the library may neither follow nor change them.
  older.columns.size = offsetof(klreport_columns, item_capacity);
  older.columns.item_count = older.columns.anomaly_count = older.columns.text_count = 99;
  const klreport_records records = klreport_test::collecting_records();
  std::vector<item_s> items;
  ASSERT_EQ(klreport_read_columns(transcript.data(), transcript.size(), 0, &older.columns, &records, &items, nullptr),
            KLREPORT_OK);
  EXPECT_EQ(items, klreport_test::read_items(transcript).items);
  EXPECT_EQ(older.columns.item_count, 99U);
  EXPECT_EQ(older.columns.anomaly_count, 99U);
  EXPECT_EQ(older.columns.text_count, 99U);
  EXPECT_EQ(bulk.items[0].kind, -7);
  EXPECT_EQ(bulk.texts[0], '#');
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
    // The returned length leaves out the NUL, and a stop without a hint gives 0 and an empty
    // string.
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
  // Ten bytes hold nine characters and the NUL, so the cut text is still terminated.
  EXPECT_STREQ(small, "dump line");
  // A null buffer of size 0 is allowed and asks for the length alone.
  EXPECT_EQ(klreport_hint(&r, nullptr, 0), whole);
  // `stop` still holds the checksum kind in memory, so an empty hint shows that the size is
  // obeyed. The buffer starts as "x" to show that it is cleared.
  r.size = offsetof(klreport_result, stop);
  char buffer[KLREPORT_HINT_CAPACITY] = "x";
  EXPECT_EQ(klreport_hint(&r, buffer, sizeof buffer), 0U);
  EXPECT_STREQ(buffer, "");
}

}  // namespace
