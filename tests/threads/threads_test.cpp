// Runs from several threads at once: each thread runs different transcripts
// through the facade and the C interface, in every format, in its thread's
// state and in a state of its own, and every result must equal byte for byte
// the one the same run gives alone. The runs of different threads proceed
// at once, each in its own state; any buffer they shared would mix their
// reports. Built and run under ThreadSanitizer as well (.ci/run).
#include <gtest/gtest.h>
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/c_runs.h"
#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::item_s;

constexpr int kThreads = 8;
constexpr int kRounds = 3;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> transcripts() {
  std::vector<std::string> out;
  for (const char* name : {"fw540-dumpline5", "fw650-dumpline6", "fw709-two-sets"}) {
    out.push_back(read_file(std::string(KLREPORT_SOURCE_DIR) + "/examples/" + name + ".txt"));
  }
  klreport_test::transcript_s rows;
  rows.log = klreport_test::cat({{0xF5, 8}, klreport_test::repeat(klreport_test::pulse_record(2, 900), 1500)});
  out.push_back(rows.text());
  klreport_test::transcript_s stops;
  stops.fw = "6.95";
  stops.log = klreport_test::cat({{0xF5, 9}, klreport_test::repeat(klreport_test::pulse_record(1, 77), 60), {0x33}});
  out.push_back(stops.text());
  out.push_back(std::string(200, 'x') + "\r\n");
  return out;
}

// Everything a transcript gives, through every kind of run.
struct outcome_s {
  std::string csv;
  std::string text;
  std::int32_t check_code = -1;
  std::int32_t check_rows = -1;
  std::int32_t check_interval = -1;
  std::vector<std::string> c_csv;
  std::vector<std::string> c_text;
  std::uint32_t c_line = 0;
  std::string c_message;
  std::int32_t c_rows = -1;
  std::vector<item_s> items;
  std::int32_t read_code = -1;
  // The formats made from the records, and the reports in the thread's own
  // klreport_state.
  std::vector<std::vector<std::string>> formats;
  std::vector<std::string> own_csv;
  std::vector<item_s> own_items;

  bool operator==(const outcome_s& o) const {
    return csv == o.csv && text == o.text && check_code == o.check_code && check_rows == o.check_rows &&
           check_interval == o.check_interval && c_csv == o.c_csv && c_text == o.c_text && c_line == o.c_line &&
           c_message == o.c_message && c_rows == o.c_rows && items == o.items && read_code == o.read_code &&
           formats == o.formats && own_csv == o.own_csv && own_items == o.own_items;
  }
};

outcome_s run_all(const std::string& transcript, klreport_state* own) {
  outcome_s o;
  UnmanagedWrap::MyKLNativeWrapper facade;
  o.csv = facade.ParseReport(transcript, false);
  const klreport_test::report_run_s c_csv = klreport_test::report(transcript, KLREPORT_CSV);
  o.text = facade.ParseReport(transcript, true);
  const klreport_test::read_run_s read = klreport_test::read_items(transcript);
  o.check_code = facade.PreCheckReport(transcript);
  o.check_rows = facade.GetRowCount();
  o.check_interval = facade.GetInterval();
  const klreport_test::report_run_s c_text = klreport_test::report(transcript, KLREPORT_TEXT);
  o.c_csv = c_csv.deliveries;
  o.c_text = c_text.deliveries;
  o.c_line = c_text.result.line;
  o.c_message = c_text.result.message;
  o.c_rows = c_text.result.rows;
  o.items = read.items;
  o.read_code = read.code;
  for (const std::int32_t format : {KLREPORT_JSON, KLREPORT_SUMMARY, KLREPORT_SVG, KLREPORT_HTML}) {
    o.formats.push_back(klreport_test::report(transcript, format).deliveries);
  }
  o.own_csv = klreport_test::report_in(own, transcript, KLREPORT_CSV).deliveries;
  o.own_items = klreport_test::read_items_in(own, transcript).items;
  return o;
}

TEST(Threads, EveryRunGivesItsSingleThreadedResult) {
  const std::vector<std::string> inputs = transcripts();
  std::vector<outcome_s> alone;
  {
    const klreport_test::owned_state_s own;
    for (const std::string& t : inputs) alone.push_back(run_all(t, own.state));
  }

  std::atomic<int> mismatches{0};
  std::atomic<int> runs{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&, k] {
      const klreport_test::owned_state_s own;
      // Each thread its own order, so different transcripts meet.
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
          const std::size_t at = (i * (k + 1) + static_cast<std::size_t>(k + round)) % inputs.size();
          if (!(run_all(inputs[at], own.state) == alone[at])) ++mismatches;
          ++runs;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(runs.load(), kThreads * kRounds * static_cast<int>(inputs.size()));
  // The transcripts differ in what they give, so a run mixed up with
  // another's would not pass for it.
  for (std::size_t i = 1; i < alone.size(); ++i) EXPECT_FALSE(alone[i] == alone[0]) << i;
}

}  // namespace
