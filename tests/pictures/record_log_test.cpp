// The pictures' kept log: what it replays is what the decode handed over,
// item for item, for logs of every kind of item and the largest of them; a
// log too large for it is said not whole, so that the pictures decode again.
#include "pictures/record_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pictures/picture_state.h"
#include "support/c_runs.h"
#include "support/picture_logs.h"
#include "support/record_replay.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::item_E;
using klreport_test::item_s;

// The decode's items without those the log leaves out: the device texts and
// the valid-byte counts, which only the scan reads.
std::vector<item_s> drawn_items(const std::string& transcript, std::uint32_t flags) {
  std::vector<item_s> kept;
  for (item_s& i : klreport_test::read_items(transcript, flags | KLREPORT_ROW_SIGMA).items) {
    if (i.kind != item_E::device && i.kind != item_E::valid_bytes) kept.push_back(std::move(i));
  }
  return kept;
}

// The same decode through the keeping callbacks, with an inner set that
// takes none, then replayed.
std::vector<item_s> replayed_items(const std::string& transcript, std::uint32_t flags) {
  klreport::pictures_state& ps = klreport_test::test_pictures();
  klreport_records none{};
  none.size = sizeof none;
  const klreport_records keep = klreport::record_log_begin(ps, none);
  klreport_result result = klreport_test::empty_result();
  klreport_read(transcript.data(), transcript.size(), flags | KLREPORT_ROW_SIGMA, &keep, &ps, &result);
  EXPECT_TRUE(klreport::record_log_whole(ps.log));
  std::vector<item_s> replayed;
  klreport::record_log_replay(ps.log, klreport_test::collecting_records(), &replayed);
  return replayed;
}

// A salvaged log: the last dump line's checksum broken.
std::string garbled(const klreport_test::transcript_s& t) {
  std::vector<std::string> lines = t.lines();
  lines.back()[65] = lines.back()[65] == '0' ? '1' : '0';
  return klreport_test::join(lines);
}

struct keep_case {
  const char* name;
  std::string transcript;
  std::uint32_t flags;
};

void PrintTo(const keep_case& c, std::ostream* os) { *os << c.name; }

std::vector<keep_case> keep_cases() {
  using namespace klreport_test;
  return {
      {"full_log", full_log().text(), 0},
      {"clock_anomalies", clock_anomalies().text(), 0},
      {"hourly_months", hourly_months().text(), 0},
      {"ten_second_rows", ten_second_rows().text(), 0},
      {"many_events", many_events().text(), 0},
      {"events_among_rows", events_among_rows().text(), 0},
      {"salvaged", garbled(clock_anomalies()), KLREPORT_SALVAGE},
      {"device_text", hostile_device_text(), 0},
  };
}

class RecordLog : public testing::TestWithParam<keep_case> {};

TEST_P(RecordLog, ReplaysWhatTheDecodeHandedOver) {
  const keep_case& c = GetParam();
  const std::vector<item_s> live = drawn_items(c.transcript, c.flags);
  const std::vector<item_s> replayed = replayed_items(c.transcript, c.flags);
  ASSERT_FALSE(live.empty());
  ASSERT_EQ(replayed.size(), live.size());
  for (std::size_t k = 0; k < live.size(); ++k) {
    ASSERT_TRUE(replayed[k] == live[k]) << "item " << k;
    // The uncertainty too, which the items' comparison leaves out.
    ASSERT_EQ(replayed[k].row.usv_h_sigma, live[k].row.usv_h_sigma) << "item " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, RecordLog, testing::ValuesIn(keep_cases()),
                         [](const testing::TestParamInfo<keep_case>& i) { return std::string(i.param.name); });

// Rows handed straight to the keeping callback, at the edges of each field:
// every field comes back as it went in, the flag as 0 or 1.
TEST(RecordLogRows, ReplaysEveryFieldTheFlagAsZeroOrOne) {
  struct row_case {
    klreport_row row;
    std::int32_t has_rate;  // as replayed
  };
  const row_case cases[] = {
      {{INT64_MIN, 0, 0, 0, -1.0F, 0, -1.0F}, 0},
      {{INT64_MAX, UINT64_MAX, UINT32_MAX, 1, 3.4e38F, 1, 1.5e-45F}, 1},
      {{-86401, 12345, 60, 7, 0.125F, 1, 0.0078125F}, 1},
      {{1700000000, 1, 1, -1, 0.0F, 0, 0.0F}, 1},
  };
  klreport::pictures_state& ps = klreport_test::test_pictures();
  klreport_records none{};
  none.size = sizeof none;
  const klreport_records keep = klreport::record_log_begin(ps, none);
  for (const row_case& c : cases) keep.row(&ps, &c.row);
  static std::vector<klreport_row> rows;
  rows.clear();
  klreport_records take{};
  take.size = sizeof take;
  take.row = [](void*, const klreport_row* r) { rows.push_back(*r); };
  klreport::record_log_replay(ps.log, take, nullptr);
  ASSERT_EQ(rows.size(), sizeof cases / sizeof cases[0]);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const klreport_row& in = cases[k].row;
    const klreport_row& out = rows[k];
    EXPECT_EQ(out.time, in.time) << k;
    EXPECT_EQ(out.pulses, in.pulses) << k;
    EXPECT_EQ(out.interval, in.interval) << k;
    EXPECT_EQ(out.has_rate, cases[k].has_rate) << k;
    EXPECT_EQ(out.usv_h, in.usv_h) << k;
    EXPECT_EQ(out.cds, in.cds) << k;
    EXPECT_EQ(out.usv_h_sigma, in.usv_h_sigma) << k;
  }
}

// More items than the log holds: it keeps what fits, says it is not whole,
// and the scan behind it still sees every item.
TEST(RecordLogFull, SaysItIsNotWholeAndHandsEveryItemOn) {
  klreport::pictures_state& ps = klreport_test::test_pictures();
  static std::size_t alarms = 0;
  alarms = 0;
  klreport_records count{};
  count.size = sizeof count;
  count.dose_alarm = [](void*) { ++alarms; };
  const klreport_records keep = klreport::record_log_begin(ps, count);
  const std::size_t n = klreport::kRecordLogCapacity + 10;
  for (std::size_t k = 0; k < n; ++k) keep.dose_alarm(&ps);
  EXPECT_EQ(alarms, n);
  EXPECT_FALSE(klreport::record_log_whole(ps.log));
  klreport::record_log_begin(ps, count);
  EXPECT_TRUE(klreport::record_log_whole(ps.log));
}

}  // namespace
