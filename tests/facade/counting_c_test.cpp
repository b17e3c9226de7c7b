// The counting statistics of whole transcripts through the C interface: the
// rows' uncertainties handed on by klreport_read, and the tube-health check
// in the summary and the JSON end object.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/c_report.h"
#include "support/c_runs.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::item_E;

// A log of 10-minute rows, an event byte of the newer set between two rows
// where `event_after` says (0: none); `pulses(i)` counts of row i.
template <typename Pulses>
std::string transcript(int rows, Pulses pulses, int event_after = 0, const std::vector<std::string>& calibration = {}) {
  klreport_test::transcript_s t;
  t.calibration = calibration;
  t.log = {0xF5,
           8,
           0xF5,
           0xED,
           klreport_test::bcd(5),
           klreport_test::bcd(30),
           klreport_test::bcd(12),
           klreport_test::bcd(24),
           klreport_test::bcd(12),
           klreport_test::bcd(26)};
  for (int i = 0; i < rows; ++i) {
    if (event_after > 0 && i == event_after) t.log.push_back(0xFA);  // a dose alarm
    const std::vector<std::uint8_t> r = klreport_test::pulse_record(0, static_cast<std::uint32_t>(pulses(i)));
    t.log.insert(t.log.end(), r.begin(), r.end());
  }
  return t.text();
}

std::string counting_line(const std::string& summary) {
  std::smatch m;
  return std::regex_search(summary, m, std::regex("Counting   : ([^\n]*)\n")) ? m[1].str() : "(none)";
}

TEST(CountingTranscripts, TheSummaryAndTheEndObjectSayWhatTheCheckFound) {
  std::mt19937 engine(11);
  std::poisson_distribution<int> poisson(100.0);
  const struct {
    const char* what;
    std::string text;
    std::string line;
    std::string json;
  } cases[] = {
      {"Poisson counts", transcript(1000, [&](int) { return poisson(engine); }),
       "dispersion [01]\\.\\d\\d over 5 windows of 200 rows, none flagged",
       "\"windows\":5,\"rows\":1000,\"min_rows\":200,\"max_rows\":200,\"empty\":0,\"dispersion\":[0-9.e-]+,"
       "\"level\":2e-04,\"band\":\\[0\\.[67]\\d*,1\\.[45]\\d*\\],\"over\":0,\"under\":0"},
      {"a stuck count", transcript(1000, [](int) { return 100; }),
       "dispersion 0\\.00 over 5 windows of 200 rows; 5 of 5 windows flagged: "
       "under-dispersed \\(a saturated or stuck counter\\)",
       ".*\"over\":0,\"under\":5"},
      {"a source coming and going", transcript(400, [&](int i) { return (i / 20) % 2 == 0 ? 50 : 150; }),
       "dispersion \\d+\\.\\d\\d over 2 windows of 200 rows; 2 of 2 windows flagged: "
       "over-dispersed \\(noise or a varying source\\)",
       ".*\"over\":2,\"under\":0"},
      {"an alarm splits the run",
       transcript(
           230, [&](int) { return poisson(engine); }, 200),
       "dispersion [01]\\.\\d\\d over 2 windows of 30 to 200 rows, none flagged", ".*\"min_rows\":30,.*"},
      {"too few rows", transcript(29, [&](int) { return poisson(engine); }), "no run of 30 like rows to test",
       "\"windows\":0,.*\"dispersion\":null,\"level\":null,\"band\":null,.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const klreport_test::c_report_s summary = klreport_test::c_report(c.text, KLREPORT_SUMMARY, 0);
    ASSERT_EQ(summary.code, KLREPORT_OK) << summary.text;
    EXPECT_TRUE(std::regex_match(counting_line(summary.text), std::regex(c.line))) << counting_line(summary.text);
    const klreport_test::c_report_s json = klreport_test::c_report(c.text, KLREPORT_JSON, 0);
    EXPECT_TRUE(std::regex_search(json.text, std::regex(",\"counting\":\\{" + c.json + "\\}\\}\n$"))) << json.text;
  }
}

// The uncertainty is worked out only when asked for: a plain read leaves it
// at -1 and pays nothing; a report run does not take the flag.
TEST(CountingTranscripts, RowsCarryTheirUncertaintyOnlyWhenAsked) {
  const std::string text = transcript(3, [](int) { return 100; });
  for (const std::uint32_t flags : {0U, KLREPORT_ROW_SIGMA}) {
    SCOPED_TRACE(flags);
    const klreport_test::read_run_s run = klreport_test::read_items(text, flags);
    ASSERT_EQ(run.code, KLREPORT_OK);
    int rows = 0;
    for (const klreport_test::item_s& item : run.items) {
      if (item.kind != item_E::row) continue;
      ++rows;
      if (flags == 0) {
        EXPECT_EQ(item.row.usv_h_sigma, -1.0F);
      } else {
        EXPECT_GT(item.row.usv_h_sigma, 0.0F);
      }
    }
    EXPECT_EQ(rows, 3);
  }
  klreport_result result{};
  result.size = sizeof result;
  EXPECT_EQ(klreport_report(text.data(), text.size(), KLREPORT_CSV, KLREPORT_ROW_SIGMA, nullptr, nullptr, &result),
            KLREPORT_BAD_ARGUMENT);
}

// The rows of klreport_read carry their uncertainty: sqrt(N)/N of the rate
// with the proportional calibration item of these transcripts, to the
// rounding of the rate itself, and that of one pulse for an empty row.
TEST(CountingTranscripts, RowsCarryTheirUncertainty) {
  const std::vector<int> counts = {0, 1, 100, 2000};
  const klreport_test::read_run_s run = klreport_test::read_items(
      transcript(static_cast<int>(counts.size()), [&](int i) { return counts[static_cast<std::size_t>(i)]; }),
      KLREPORT_ROW_SIGMA);
  std::vector<klreport_row> rows;
  for (const klreport_test::item_s& item : run.items) {
    if (item.kind == item_E::row) rows.push_back(item.row);
  }
  ASSERT_EQ(rows.size(), counts.size());
  EXPECT_EQ(rows[0].usv_h_sigma, rows[1].usv_h_sigma);
  EXPECT_GT(rows[0].usv_h_sigma, 0.0F);
  for (std::size_t i = 2; i < rows.size(); ++i) {
    SCOPED_TRACE(counts[i]);
    const float naive = rows[i].usv_h / std::sqrt(static_cast<float>(counts[i]));
    EXPECT_NEAR(rows[i].usv_h_sigma, naive, 0.01F * naive);
  }
}

// A calibration item whose denominator falls with the rate, as the
// detector's own: each row's uncertainty is the difference of the item's
// rate g x / (b - c x) over x = 512 (N +- sqrt(N)/2) / 600, worked out here
// from the item's fields (firmware 7.09 reads rates at the scale 512).
TEST(CountingTranscripts, RowsOfACalibrationItemCarryItsSpread) {
  constexpr double kGain = 3, kBase = 0x2000, kSlope = 0x0260 / 256.0;
  const std::vector<std::string> calibration = {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 00",
                                                klreport_test::cdi_line(0xFFFFFFFFU, 0x0260, 0x2000, 3),
                                                "00 00 01 00 00", klreport_test::cdi_line(0xFFFFFFFFU, 0, 0x2000, 2)};
  const std::vector<int> counts = {50, 400, 2000, 2040};
  const klreport_test::read_run_s run = klreport_test::read_items(
      transcript(
          static_cast<int>(counts.size()), [&](int i) { return counts[static_cast<std::size_t>(i)]; }, 0, calibration),
      KLREPORT_ROW_SIGMA);
  std::vector<klreport_row> rows;
  for (const klreport_test::item_s& item : run.items) {
    if (item.kind == item_E::row) rows.push_back(item.row);
  }
  ASSERT_EQ(rows.size(), counts.size());
  const auto rate = [&](double x) { return kGain * x / (kBase - kSlope * x); };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(counts[i]);
    const double n = counts[i];
    const double x = 512.0 * n / 600.0;
    const double h = 0.5 * std::sqrt(n) * 512.0 / 600.0;
    ASSERT_NEAR(rows[i].usv_h, rate(std::round(x)), 1e-3 * rows[i].usv_h);  // the item is read as modelled here
    EXPECT_NEAR(rows[i].usv_h_sigma, rate(x + h) - rate(x - h), 1e-5 * rows[i].usv_h_sigma);
    // Near half the way to the pole sqrt(N)/N of the rate is half of it.
    if (n >= 2000) {
      EXPECT_GT(rows[i].usv_h_sigma, 1.8 * rows[i].usv_h / std::sqrt(n));
    }
  }
}

}  // namespace
