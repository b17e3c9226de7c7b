// The merge over a store in memory: the union of overlapping readouts, any
// order of import giving one history, conflicts, recalibration, a clock set
// back, rows without a time, forgetting.
#include "history/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "history/fake_store.h"
#include "history/history_fixtures.h"

namespace klreport_history_test {
namespace {

// What must not depend on the order of import: every row with its value,
// rate, first and latest readout (by hash) and conflict mark; every event;
// every conflicting key with the measurements readouts gave it.
struct state_s {
  // Filled in the key order of the store's map, so equal histories give equal vectors. Rates are
  // compared exactly, without a tolerance.
  std::vector<
      std::tuple<std::int64_t, std::int32_t, std::uint32_t, std::uint64_t, bool, float, std::string, std::string, bool>>
      rows;
  std::vector<std::tuple<std::int64_t, std::int32_t, std::int32_t, std::int64_t, std::string, std::string>> events;
  // A set of interval and pulses: which readout gave a measurement, and how many gave the same
  // one, makes no difference to the comparison.
  std::map<std::pair<std::int64_t, std::int32_t>, std::set<std::pair<std::uint32_t, std::uint64_t>>> conflicts;
  bool operator==(const state_s& o) const { return rows == o.rows && events == o.events && conflicts == o.conflicts; }
};

// Ids follow the order of import, so readouts are named by hash instead. The lookup uses at(),
// which throws if a row or event still names a readout that the store no longer has.
state_s state_of(const fake_store_s& store) {
  state_s s;
  const auto hash = [&store](std::int64_t id) { return store.data.readouts.at(id).hash; };
  for (const auto& r : store.data.rows) {
    const stored_row_s& v = r.second;
    s.rows.emplace_back(v.row.time, v.row.ordinal, v.row.interval, v.row.pulses, v.row.rate.has_rate, v.row.rate.usv_h,
                        hash(v.first_readout), hash(v.latest_readout), v.conflict);
  }
  for (const auto& e : store.data.events) {
    const stored_event_s& v = e.second;
    s.events.emplace_back(v.event.time, static_cast<std::int32_t>(v.event.kind), v.event.ordinal, v.event.value,
                          hash(v.first_readout), hash(v.latest_readout));
  }
  for (const auto& c : store.data.conflicts) {
    s.conflicts[{c.second.time, c.second.ordinal}].insert({c.second.interval, c.second.pulses});
  }
  return s;
}

// The last argument leaves salvaging off; the test of a failed readout calls import_transcript
// itself to turn it on.
import_s import_into(fake_store_s* store, const std::string& text) {
  return import_transcript(*store, text, "t", false);
}

TEST(Readout, KeysRowsAndKeepsThoseBeforeTheFirstTimestampApart) {
  readout_plan_s s = plan(0, 6, "24.12.2026");
  s.unset_rows = 2;
  // The fixture writes the time of minute 0 again before row 3, so rows 3 to 5 end at kLogStart +
  // 60, + 120 and + 180, just as rows 0 to 2 do.
  s.set_back_after = 3;
  readout_s r;
  const std::string text = readout_text(s);
  read_readout(text.data(), text.size(), false, &r);
  ASSERT_EQ(r.result.code, KLREPORT_OK);
  EXPECT_EQ(r.device, "012345");
  EXPECT_EQ(r.hash.size(), 64u);
  ASSERT_EQ(r.loose_rows.size(), 2u);
  // Loose rows have no time to be keyed by; their ordinal is their place among themselves, counted
  // from 0.
  EXPECT_EQ(r.loose_rows[1].ordinal, 1);
  ASSERT_EQ(r.rows.size(), 6u);
  EXPECT_EQ(r.rows[0].time, kLogStart + 60);
  EXPECT_EQ(r.rows[0].interval, 60u);
  EXPECT_EQ(r.rows[0].pulses, pulses_of(0));
  // Set back 3 minutes after the third row: the rows after it end where
  // the first three did, each the second row of its time.
  std::vector<std::int32_t> ordinals;
  for (const row_s& row : r.rows) ordinals.push_back(row.ordinal);
  EXPECT_EQ(ordinals, (std::vector<std::int32_t>{0, 0, 0, 1, 1, 1}));
}

// The device takes the serial as read even when it fails the range check; only a run without a
// serial gets a made-up name.
TEST(Readout, AnOutOfRangeSerialStillNamesTheDevice) {
  readout_plan_s s = plan(0, 3, "24.12.2026");
  s.sn = "000010";
  readout_s r;
  const std::string text = readout_text(s);
  read_readout(text.data(), text.size(), false, &r);
  EXPECT_FALSE(r.serial_valid);
  EXPECT_EQ(r.device, r.serial);
}

TEST(Readout, ARunWithoutSerialIsADeviceOfItsOwn) {
  const std::string text = "not a transcript\r\n";
  readout_s r;
  read_readout(text.data(), text.size(), false, &r);
  EXPECT_FALSE(r.serial_valid);
  // The name is built from the transcript's own hash, which keeps different transcripts without a
  // serial from being merged as one detector.
  EXPECT_EQ(r.device, "unknown-" + r.hash.substr(0, 16));
  // With no row either, there is nothing to keep.
  fake_store_s store;
  const import_s i = import_transcript(store, text, "t", false);
  EXPECT_TRUE(i.empty);
  EXPECT_TRUE(store.data.readouts.empty());
}

TEST(Merge, OverlapGivesTheUnionOnceAndCountsIt) {
  fake_store_s store;
  const import_s a = import_into(&store, readout_text(plan(0, 10, "21.12.2026")));
  EXPECT_EQ(a.counts.rows_new, 10);
  const import_s b = import_into(&store, readout_text(plan(0, 20, "22.12.2026")));
  EXPECT_EQ(b.counts.rows_new, 10);
  // A holds rows 0 to 9 and B rows 0 to 19: the ten they share count as known, and rows 10 to 19
  // as new.
  EXPECT_EQ(b.counts.rows_known, 10);
  EXPECT_EQ(b.counts.rows_conflicting, 0);
  ASSERT_EQ(store.data.rows.size(), 20u);
  for (const auto& r : store.data.rows) {
    // Turns a time back into a row number: row 0 ends at kLogStart + 60, which gives 1 - 1 = 0.
    const int i = static_cast<int>((r.second.row.time - kLogStart) / 60) - 1;
    EXPECT_EQ(r.second.row.pulses, pulses_of(i));
    // The first readout of a row is the earliest that holds it; the latest
    // is B for every row.
    EXPECT_EQ(r.second.first_readout, i < 10 ? a.readout : b.readout);
    EXPECT_EQ(r.second.latest_readout, b.readout);
  }
  // The same plan gives the same text and so the same hash. The import reports the readout as
  // already there and adds no second one.
  const import_s again = import_into(&store, readout_text(plan(0, 10, "21.12.2026")));
  EXPECT_TRUE(again.already);
  EXPECT_EQ(store.data.readouts.size(), 2u);
}

TEST(Merge, ConflictIsRecordedWithBothReadoutsAndTheLatestShown) {
  fake_store_s store;
  readout_plan_s later = plan(0, 10, "23.12.2026");
  later.changed[4] = 99;
  // The readout with the later dump date goes in first, so a merge that simply let the last import
  // win would fail here.
  const import_s b = import_into(&store, readout_text(later));
  const import_s a = import_into(&store, readout_text(plan(0, 10, "21.12.2026")));
  // Row 4 has 20 + 28 % 13 = 22 pulses in the sequence and 99 in the changed readout; the other
  // nine rows agree.
  EXPECT_EQ(a.counts.rows_conflicting, 1);
  EXPECT_EQ(a.counts.rows_known, 9);
  ASSERT_EQ(a.conflicts.size(), 1u);
  // The import reports the other side of the conflict: the stored readout and its 99 pulses, not
  // its own 22.
  EXPECT_EQ(a.conflicts[0].readout, b.readout);
  EXPECT_EQ(a.conflicts[0].pulses, 99u);
  // Row 4 ends five minutes after the start of the log, because row 0 ends after one.
  const stored_row_s& row = store.data.rows.at({"012345", kLogStart + 5 * 60, 0});
  EXPECT_TRUE(row.conflict);
  EXPECT_EQ(row.row.pulses, 99u);  // the later readout's, though imported first
  EXPECT_EQ(row.latest_readout, b.readout);
  // One entry for each of the two readouts, both under the same row.
  EXPECT_EQ(store.data.conflicts.size(), 2u);
}

TEST(Merge, RecalibrationIsNoConflictAndTheLatestRateIsShown) {
  fake_store_s store;
  readout_plan_s recal = plan(0, 10, "23.12.2026");
  recal.recalibrated = true;
  const import_s a = import_into(&store, readout_text(plan(0, 10, "21.12.2026")));
  // Copied by value, because the second import changes the stored row.
  const float old_rate = store.data.rows.begin()->second.row.rate.usv_h;
  const import_s b = import_into(&store, readout_text(recal));
  // A row is known when its interval and pulses agree; a different dose rate alone makes no
  // conflict.
  EXPECT_EQ(b.counts.rows_conflicting, 0);
  EXPECT_EQ(b.counts.rows_known, 10);
  const stored_row_s& row = store.data.rows.begin()->second;
  EXPECT_NE(row.row.rate.usv_h, old_rate);
  EXPECT_EQ(row.latest_readout, b.readout);
  EXPECT_FALSE(row.conflict);
  // The earlier readout's rate is kept beside the row.
  EXPECT_EQ(store.data.rates.size(), 10u);
  EXPECT_EQ(store.data.rates.begin()->second.usv_h, old_rate);
  // The fourth part of a rate's key is the readout, here the earlier one whose rate is no longer
  // shown.
  EXPECT_EQ(std::get<3>(store.data.rates.begin()->first), a.readout);
}

TEST(Merge, EveryRowOfAClockSetBackIsKept) {
  fake_store_s store;
  readout_plan_s s = plan(0, 10, "21.12.2026");
  // Before row 6 the clock goes back to minute 3, so rows 6 to 9 end at minutes 4 to 7. Rows 3 to
  // 5 already ended at minutes 4 to 6, and only the ordinal keeps those three pairs apart: without
  // it, 7 rows would be left of 10.
  s.set_back_after = 6;
  const import_s a = import_into(&store, readout_text(s));
  EXPECT_EQ(a.counts.rows_new, 10);
  EXPECT_EQ(store.data.rows.size(), 10u);
}

TEST(Merge, RowsBeforeTheFirstTimestampStayWithTheirReadout) {
  fake_store_s store;
  readout_plan_s s = plan(0, 4, "21.12.2026");
  s.unset_rows = 3;
  const import_s a = import_into(&store, readout_text(s));
  readout_plan_s t = plan(0, 4, "22.12.2026");
  t.unset_rows = 3;
  t.changed[0] = pulses_of(0);  // the same log, another transcript
  t.sn = "012345";
  const import_s b = import_into(&store, readout_text(t) + "\r\n");
  // The timed rows of both readouts share their keys and are stored once. The loose rows have
  // nothing to match them by, so each readout keeps its own three, equal or not.
  EXPECT_EQ(store.data.rows.size(), 4u);
  EXPECT_EQ(store.loose_rows(a.readout).size(), 3u);
  EXPECT_EQ(store.loose_rows(b.readout).size(), 3u);
}

// Five readouts of one device, overlapping, one conflicting and one
// recalibrated: every order of import, each with one readout imported
// twice, gives the same rows, events and conflicts.
TEST(Merge, AnyOrderOfImportGivesOneHistory) {
  // Covers rows 8 to 17. Row 12 has 20 + 84 % 13 = 26 pulses in the other readouts that hold it,
  // so 77 makes it the single conflict.
  readout_plan_s conflicting = plan(8, 10, "23.12.2026");
  conflicting.changed[12] = 77;
  readout_plan_s recalibrated = plan(15, 10, "25.12.2026");
  recalibrated.recalibrated = true;
  const std::vector<std::string> texts = {readout_text(plan(0, 10, "21.12.2026")),
                                          readout_text(plan(0, 20, "22.12.2026")), readout_text(conflicting),
                                          readout_text(plan(5, 20, "24.12.2026")), readout_text(recalibrated)};
  std::vector<int> order = {0, 1, 2, 3, 4};
  state_s first;
  int runs = 0;
  do {
    fake_store_s store;
    for (int i : order) import_into(&store, texts[i]);
    // runs % 5 moves the repeated readout through the positions of the order, so that it is not
    // always the first or the last one imported.
    import_into(&store, texts[order[runs % 5]]);
    const state_s s = state_of(store);
    if (runs++ == 0) {
      first = s;
      // Together the five plans cover rows 0 to 24, and row 12 is the one conflicting key.
      EXPECT_EQ(s.rows.size(), 25u);
      EXPECT_EQ(s.conflicts.size(), 1u);
      // In a do-while loop, continue goes to the condition, so next_permutation still moves on to
      // the next order.
      continue;
    }
    ASSERT_TRUE(s == first) << "order " << order[0] << order[1] << order[2] << order[3] << order[4];
  } while (std::next_permutation(order.begin(), order.end()));
  // next_permutation starts from the sorted order and so visits all 5! = 120 orders; a lower count
  // would mean that some were skipped.
  EXPECT_EQ(runs, 120);
}

TEST(Merge, ForgettingRebuildsFromTheReadoutsThatRemain) {
  readout_plan_s conflicting = plan(3, 10, "23.12.2026");
  conflicting.changed[5] = 77;
  const std::string a = readout_text(plan(0, 10, "21.12.2026"));
  const std::string c = readout_text(conflicting);
  const std::string b = readout_text(plan(0, 15, "22.12.2026"));
  fake_store_s with, without;
  for (const std::string* t : {&a, &c, &b}) import_into(&with, *t);
  for (const std::string* t : {&a, &b}) import_into(&without, *t);
  // The readout is already in the store; importing it again is just a way to get its hash.
  const import_s info = import_into(&with, c);
  EXPECT_TRUE(forget_readout(with, info.hash));
  // Readout b went in third in one store and second in the other, which is why the states compare
  // hashes and not ids.
  EXPECT_TRUE(state_of(with) == state_of(without));
  EXPECT_TRUE(with.data.conflicts.empty());
  // A second attempt finds no such readout and returns false.
  EXPECT_FALSE(forget_readout(with, info.hash));
}

TEST(Merge, AFailedReadoutGivesTheRowsItDecoded) {
  std::string text = readout_text(plan(0, 40, "21.12.2026"));  // three dump lines
  // The search starts three characters before the end, so a line break that closes the text is
  // passed over and the one before the last line is found. Adding 2 below keeps that break and
  // cuts the last line off whole.
  const std::size_t last_dump_line = text.rfind("\r\n", text.size() - 3);
  text.resize(last_dump_line + 2);  // the transcript ends inside the dump
  fake_store_s plain, salvaged;
  const import_s p = import_transcript(plain, text, "t", false);
  EXPECT_EQ(p.result.code, KLREPORT_ANALYSIS_ERROR);
  const import_s s = import_transcript(salvaged, text, "t", true);
  EXPECT_EQ(s.result.salvaged, 1);
  EXPECT_EQ(salvaged.data.readouts.at(s.readout).salvaged, 1);
  // Without this, the equal counts below would also hold for a salvage that gave no rows at all.
  EXPECT_GT(s.result.salvaged_rows, 0);
  EXPECT_EQ(s.counts.rows_new, s.result.salvaged_rows);
  EXPECT_EQ(s.counts.rows_new, static_cast<std::int64_t>(salvaged.data.rows.size()));
  // How many rows come out without salvaging is left open; the count reported must only match what
  // was stored.
  EXPECT_EQ(p.counts.rows_new, static_cast<std::int64_t>(plain.data.rows.size()));
  EXPECT_EQ(plain.data.readouts.at(p.readout).code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(salvaged.data.readouts.size(), 1u);
}

}  // namespace
}  // namespace klreport_history_test
