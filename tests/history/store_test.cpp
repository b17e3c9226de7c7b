// The history on every store: the store in memory, a SQLite file and a
// PostgreSQL server of the tests' own. Each case imports readouts made to
// order and reads back through the store's queries only.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "history/fake_store.h"
#include "history/history_fixtures.h"
#include "history/merge.h"
#include "history/open_store.h"
#include "history/pg_server.h"
#include "history/timeline.h"

namespace klreport_history_test {
namespace {

// 2^62: as a pair, -kAll and kAll enclose every time used here, with room left in 64 bits to add
// to either.
constexpr std::int64_t kAll = std::int64_t{1} << 62;

// Runs each case on the store its parameter names. An empty `db_` stands for the store in memory;
// otherwise it is the path or URL that open() connects to, as often as a case asks.
class Store : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string kind = GetParam();
    if (kind == "sqlite") {
      // The process id keeps test processes running side by side apart, and the counter keeps
      // apart the cases within one process.
      dir_ = std::filesystem::temp_directory_path() /
             ("klreport-history-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
      std::filesystem::create_directories(dir_);
      db_ = (dir_ / "history.db").string();
    } else if (kind == "postgresql") {
      std::string why;
      // A skip leaves SetUp at once, before store_ is opened. The case's body then does not run
      // but TearDown still does, so TearDown has to work with a null store_ and an empty dir_.
      if (!has_postgresql()) GTEST_SKIP() << "built without libpq";
      pg_server_s* server = pg_server_s::get(&why);
      if (server == nullptr) GTEST_SKIP() << why;
      db_ = server->database();
    }
    store_ = open();
  }
  void TearDown() override {
    // The store is closed before its directory goes, so that the SQLite file is not removed while
    // open. A PostgreSQL database is left behind until its server's directory is removed.
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // With a database, each call opens the same data again through a store object of its own. In
  // memory each call gives a new, empty store, so a case that needs two views of one history has
  // to check shared() first.
  std::unique_ptr<store_i> open() {
    if (db_.empty()) return std::make_unique<fake_store_s>();
    std::string warning;
    return open_store(db_, &warning);
  }
  bool shared() const { return !db_.empty(); }

  // Imports without salvage, the last argument being false. The file name is the same for every
  // readout, so nothing here may depend on it.
  import_s add(const readout_plan_s& s) { return import_transcript(*store_, readout_text(s), "t.txt", false); }
  std::vector<stored_row_s> rows() {
    std::vector<stored_row_s> all;
    store_->rows_in("012345", -kAll, kAll, &all);
    return all;
  }

  std::unique_ptr<store_i> store_;
  std::string db_;
  std::filesystem::path dir_;
  static int count_;
};
int Store::count_ = 0;

// Rows 0-99 read out on the 21st, 0-149 on the 22nd, 100-199 on the 23rd.
const readout_plan_s kWeek[] = {plan(0, 100, "21.12.2026"), plan(0, 150, "22.12.2026"), plan(100, 100, "23.12.2026")};

// Row i ends at kLogStart + 60 * (i + 1), so row 0 ends one minute after the start. The size is
// asserted first because the loop indexes up to `count`; that assertion leaves this helper only,
// and the calling test goes on.
void expect_sequence(const std::vector<stored_row_s>& rows, int count) {
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(rows[i].row.time, kLogStart + 60 * (i + 1));
    EXPECT_EQ(rows[i].row.pulses, pulses_of(i));
    EXPECT_FALSE(rows[i].conflict);
  }
}

TEST_P(Store, OverlapsGiveTheUnionOnceAndAgainNothingNew) {
  for (const readout_plan_s& s : kWeek) add(s);
  expect_sequence(rows(), 200);
  // Both again, in the other order, and under the other transcripts'
  // hashes: nothing new.
  for (int i = 2; i >= 0; --i) {
    const import_s again = add(kWeek[i]);
    EXPECT_TRUE(again.already);
  }
  expect_sequence(rows(), 200);
  const std::vector<readout_info_s> readouts = store_->readouts("012345");
  ASSERT_EQ(readouts.size(), 3u);
  // The second readout holds rows 0-149, of which 0-99 were there: 50 new, 100 known. The third
  // holds 100-199, of which 100-149 were there: 50 known.
  EXPECT_EQ(readouts[1].counts.rows_new, 50);
  EXPECT_EQ(readouts[1].counts.rows_known, 100);
  EXPECT_EQ(readouts[2].counts.rows_known, 50);
  EXPECT_EQ(readouts[2].first_time, kLogStart + 60 * 101);
  EXPECT_EQ(readouts[2].last_time, kLogStart + 60 * 200);
  // Each row traced to the earliest readout that holds it.
  const std::vector<stored_row_s> all = rows();
  // Indexes 99, 100 and 150 are the last row of the first readout and the first new rows of the
  // second and the third.
  EXPECT_EQ(all[99].first_readout, readouts[0].id);
  EXPECT_EQ(all[100].first_readout, readouts[1].id);
  EXPECT_EQ(all[150].first_readout, readouts[2].id);
}

TEST_P(Store, TwoImportersAtOnce) {
  if (!shared()) GTEST_SKIP() << "one store in memory has no second importer";
  std::vector<std::string> texts;
  // Eight readouts of 120 rows, each starting 40 rows after the one before: 0-119, 40-159 and so
  // on to 280-399. Together they hold 7 * 40 + 120 = 400 rows, many of them in three readouts.
  for (int day = 0; day < 8; ++day) {
    texts.push_back(readout_text(plan(day * 40, 120, std::to_string(21 + day) + ".12.2026")));
  }
  // Each thread opens a store of its own and imports all eight texts, going round from a different
  // start: 0, 1, 2... against 3, 4, 5... Every text is thus offered twice, and overlapping ones
  // can be in work at the same time.
  const auto importer = [this, &texts](int first) {
    std::unique_ptr<store_i> mine = open();
    for (std::size_t k = 0; k < texts.size(); ++k) {
      import_transcript(*mine, texts[(first + k) % texts.size()], "t.txt", false);
    }
  };
  std::thread a(importer, 0), b(importer, 3);
  a.join();
  b.join();
  expect_sequence(rows(), 7 * 40 + 120);
  EXPECT_EQ(store_->readouts("012345").size(), texts.size());
  // Whichever importer comes first, a row may count as new in one readout only, so the new rows of
  // all readouts add up to the 400 stored. A row counted twice in a race would show here.
  std::int64_t fresh = 0;
  for (const readout_info_s& r : store_->readouts("012345")) fresh += r.counts.rows_new;
  EXPECT_EQ(fresh, 7 * 40 + 120);
}

TEST_P(Store, AConflictIsRecordedAndNamed) {
  add(kWeek[0]);
  readout_plan_s other = kWeek[1];
  // Index 42 is the 43rd row, so its time below is kLogStart + 60 * 43. The import returns the
  // value that was stored before, while the store then shows the new 500.
  other.changed[42] = 500;
  const import_s b = add(other);
  EXPECT_EQ(b.counts.rows_conflicting, 1);
  ASSERT_EQ(b.conflicts.size(), 1u);
  EXPECT_EQ(b.conflicts[0].time, kLogStart + 60 * 43);
  EXPECT_EQ(b.conflicts[0].pulses, pulses_of(42));
  const std::vector<stored_row_s> all = rows();
  EXPECT_TRUE(all[42].conflict);
  EXPECT_EQ(all[42].row.pulses, 500u);  // the latest readout's
  const std::vector<conflict_s> sides = store_->conflicts("012345", -kAll, kAll);
  // One conflicting row gives two entries, one for each readout's value.
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_NE(sides[0].readout, sides[1].readout);
  if (shared()) {
    const std::vector<device_info_s> devices = store_->devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].conflicts, 1);
    // The union of rows 0-99 and 0-149; the conflicting row counts once.
    EXPECT_EQ(devices[0].rows, 150);
  }
}

// The second readout has the same pulses but other rates. A differing rate alone must not count as
// a conflict; the row takes the rate of the latest readout and keeps the first one as its origin.
TEST_P(Store, ARecalibratedReadoutIsNoConflictAndShowsItsRate) {
  const import_s a = add(kWeek[0]);
  const float old_rate = rows()[0].row.rate.usv_h;
  readout_plan_s recal = kWeek[1];
  recal.recalibrated = true;
  const import_s b = add(recal);
  EXPECT_EQ(b.counts.rows_conflicting, 0);
  const std::vector<stored_row_s> all = rows();
  EXPECT_NE(all[0].row.rate.usv_h, old_rate);
  EXPECT_EQ(all[0].latest_readout, b.readout);
  EXPECT_EQ(all[0].first_readout, a.readout);
  EXPECT_TRUE(store_->conflicts("012345", -kAll, kAll).empty());
}

TEST_P(Store, EveryRowOfAClockSetBackIsKept) {
  readout_plan_s s = plan(0, 30, "21.12.2026");
  s.set_back_after = 20;
  s.unset_rows = 4;
  const import_s a = add(s);
  EXPECT_EQ(a.counts.rows_new, 30);
  const std::vector<stored_row_s> all = rows();
  ASSERT_EQ(all.size(), 30u);
  // Three rows are expected to carry ordinal 1, and the four loose rows are those asked for with
  // unset_rows.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const stored_row_s& r) { return r.row.ordinal == 1; }), 3);
  EXPECT_EQ(store_->loose_rows(a.readout).size(), 4u);
}

TEST_P(Store, AFailedAndASalvagedReadoutKeepWhatTheyDecoded) {
  std::string text = readout_text(plan(0, 100, "21.12.2026"));
  // Drops the last line. The search starts three characters before the end, which skips the final
  // line break and finds the one before it; the 2 added keeps that break.
  text.resize(text.rfind("\r\n", text.size() - 3) + 2);  // ends inside the dump
  const import_s failed = import_transcript(*store_, text, "cut.txt", false);
  // The added line break gives the text another hash, so that it is stored as a second readout
  // instead of being taken for the first again.
  const import_s salvaged = import_transcript(*store_, text + "\r\n", "cut2.txt", true);
  EXPECT_EQ(failed.result.code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(salvaged.result.salvaged, 1);
  // Rows the failed import already stored count as known here, so only the sum of new and known is
  // certain to be above 0.
  EXPECT_GT(salvaged.counts.rows_new + salvaged.counts.rows_known, 0);
  EXPECT_EQ(rows().size(), static_cast<std::size_t>(salvaged.result.salvaged_rows));
  const std::vector<readout_info_s> readouts = store_->readouts("012345");
  ASSERT_EQ(readouts.size(), 2u);
  EXPECT_EQ(readouts[0].code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(readouts[1].salvaged, 1);
  EXPECT_FALSE(readouts[0].message.empty());
}

TEST_P(Store, ForgettingRebuildsFromTheOthers) {
  add(kWeek[0]);
  readout_plan_s wrong = kWeek[1];
  wrong.changed[10] = 999;
  const import_s w = add(wrong);
  add(kWeek[2]);
  ASSERT_TRUE(forget_readout(*store_, w.hash));
  std::vector<stored_row_s> all = rows();
  ASSERT_EQ(all.size(), 200u);  // rows 100-149 came from the forgotten one and the third alike
  // With the wrong readout gone, row 10 shows the first readout's pulses again and its conflict
  // goes too. Forgetting the same hash a second time finds nothing and returns false.
  EXPECT_EQ(all[10].row.pulses, pulses_of(10));
  EXPECT_FALSE(all[10].conflict);
  EXPECT_TRUE(store_->conflicts("012345", -kAll, kAll).empty());
  EXPECT_EQ(store_->readouts("012345").size(), 2u);
  EXPECT_FALSE(forget_readout(*store_, w.hash));
}

TEST_P(Store, TheTimelineIsTheLongestReadoutWhereItHoldsTheOthers) {
  add(plan(10, 30, "21.12.2026"));
  // Rows 0-79 enclose the other two readouts, 10-39 and 20-59. It is imported second but has the
  // latest dump date, so every row must name it as latest: the date decides, not the order of
  // import.
  const import_s longest = add(plan(0, 80, "23.12.2026"));
  add(plan(20, 40, "22.12.2026"));
  readout_s alone;
  const std::string text = readout_text(plan(0, 80, "23.12.2026"));
  // Decodes the same text without a store, as the reference for the comparison below.
  read_readout(text.data(), text.size(), false, &alone);
  const std::vector<stored_row_s> all = rows();
  ASSERT_EQ(all.size(), alone.rows.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].row.time, alone.rows[i].time);
    EXPECT_EQ(all[i].row.pulses, alone.rows[i].pulses);
    EXPECT_EQ(all[i].row.rate, alone.rows[i].rate);
    EXPECT_EQ(all[i].latest_readout, longest.readout);
  }
}

TEST_P(Store, DayAggregatesAreTheSumsOfTheirRows) {
  // 70 hours of 1-minute rows from 09:15 on: four days, two of them
  // partial, in two overlapping readouts.
  add(plan(0, 2400, "22.12.2026"));
  add(plan(1800, 2400, "24.12.2026"));
  const std::vector<stored_row_s> all = rows();
  ASSERT_EQ(all.size(), 4200u);
  const std::vector<period_s> days = aggregate(all, every_E::day);
  ASSERT_EQ(days.size(), 4u);
  std::int64_t rows_seen = 0;
  for (const period_s& d : days) {
    std::uint64_t pulses = 0;
    std::int64_t n = 0;
    double dose = 0, max = 0;
    for (const stored_row_s& r : all) {
      // A row belongs to the day in which its minute began, so one that ends just after midnight
      // may still count on the day before.
      const std::int64_t start = r.row.time - 60;
      if (start < d.start || start >= d.end) continue;
      ++n;
      pulses += r.row.pulses;
      dose += r.row.rate.usv_h * 60 / 3600.0;
      max = std::max(max, static_cast<double>(r.row.rate.usv_h));
    }
    EXPECT_EQ(d.rows, n);
    EXPECT_EQ(d.seconds, n * 60);
    EXPECT_EQ(d.pulses, pulses);
    EXPECT_NEAR(d.dose_usv, dose, 1e-9);
    EXPECT_NEAR(d.usv_h, dose * 3600 / (n * 60), 1e-9);
    // The maximum is one of the rates, not a sum, so it is compared exactly; the dose and the mean
    // allow for rounding.
    EXPECT_EQ(d.usv_h_max, max);
    rows_seen += n;
  }
  // Each row falls in one day and no more: neither a gap nor an overlap between periods would give
  // 4200.
  EXPECT_EQ(rows_seen, 4200);
}

// Names each case after its store instead of a number, so that a single store's cases can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(EveryStore, Store, ::testing::Values("memory", "sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace klreport_history_test
