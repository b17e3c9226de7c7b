// The rows CSV from rows handed straight to the writer's callback, each
// line against one made with std::to_chars: the writer finds the numbers'
// texts by several paths (whole pulses a minute without a double, the table
// of texts found before, the rest), and every one must give that text.
#include "formats/rows_csv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "formats/sink_writer.h"
#include "support/test_state.h"
#include "support/transcript_builder.h"

namespace {

constexpr std::int64_t kNoon = 1797768000;  // 2026-12-20 12:00:00 UTC
constexpr char kHeader[] = "time,pulses,interval_s,cpm,usv_h,usv_h_sigma,calibration_set";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

void collect(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

// The shortest decimal, and ".0" where it reads as an integer.
template <typename T>
std::string real_text(T v) {
  char text[64];
  const std::string s(text, std::to_chars(text, text + sizeof text, v).ptr);
  return s.find_first_of(".e") == std::string::npos ? s + ".0" : s;
}

struct row_case {
  std::uint64_t pulses;
  std::uint32_t interval;
  bool has_rate;
  float usv_h;
  float sigma;
  std::uint8_t cds;
};

std::string expected_line(const row_case& c) {
  std::string line = "2026-12-20T12:00:00Z," + std::to_string(c.pulses) + "," + std::to_string(c.interval) + ",";
  if (c.interval != 0) line += real_text(static_cast<double>(c.pulses) * 60.0 / static_cast<double>(c.interval));
  line += ",";
  if (c.has_rate && std::isfinite(c.usv_h)) line += real_text(c.usv_h);
  line += ",";
  if (c.sigma >= 0) line += real_text(c.sigma);
  return line + "," + std::to_string(c.cds);
}

TEST(RowsCsv, EveryNumberAsItsShortestRealText) {
  const row_case cases[] = {
      {95, 60, true, 0.22457099F, 0.024230897F, 0},              // the common row
      {7, 9, true, 0.1F, 0.01F, 0},                              // pulses a minute as a double: 46.666666666666664
      {3, 8, true, 0.1F, 0.01F, 0},                              // 22.5, a double with few digits
      {12, 30, true, 0.1F, 0.01F, 0},                            // a divisor of a minute: 24.0
      {13, 7, true, 0.1F, 0.01F, 0},                             // over 7 s, not whole: 111.42857142857143
      {14, 7, true, 0.1F, 0.01F, 0},                             // whole over 7 s: 120.0
      {20000, 1, true, 0.1F, 0.01F, 0},                          // 1.2e+06: an exponent, no ".0"
      {100000, 60, true, 0.1F, 0.01F, 0},                        // 1e+05
      {123456, 1, true, 0.1F, 0.01F, 0},                         // 7407360.0: plain, above the short path
      {1666667, 60, true, 0.1F, 0.01F, 0},                       // 1666667.0
      {(std::uint64_t{1} << 47) + 1, 60, true, 0.1F, 0.01F, 0},  // past the integer path: the double
      {0, 60, true, 0.0F, 0.0F, 0},                              // no pulses: 0.0 for the rate and the uncertainty
      {5, 0, true, 0.1F, 0.01F, 0},                              // a stopped interval: no pulses a minute
      {5, 60, true, 2.0F, 1.0F, 0},                              // whole rates
      {5, 60, true, 1e-05F, 16777216.0F, 0},                     // an exponent; a whole float of eight digits
      {5, 60, true, -0.0F, -1.0F, 0},                            // -0 keeps its sign; no uncertainty
      {5, 60, false, -1.0F, 0.5F, 1},                            // no rate, an uncertainty all the same
      {5, 60, true, kNaN, kNaN, 12},                             // "NaN" in the reports: empty here
      {5, 60, true, 3.4028235e38F, 1.17549435e-38F, 0},          // the float's ends
  };
  klreport::formats_state& f = klreport_test::test_formats();
  std::string out;
  klreport::sink_open(f.sink, collect, &out);
  klreport::rows_csv_begin(f);
  const klreport_records r = klreport::rows_csv_records();
  std::vector<std::string> expected{kHeader};
  const auto write = [&](const row_case& c) {
    const klreport_row row{kNoon, c.pulses, c.interval, c.has_rate ? 1 : 0, c.usv_h, c.cds, c.sigma};
    r.row(&f, &row);
    expected.push_back(expected_line(c));
  };
  // The cases before the table is taken into use, then, after rows of
  // other rates enough to pass the first chunk, twice more: first into the
  // table, then found there.
  for (const row_case& c : cases) write(c);
  for (std::uint32_t i = 0; klreport::sink_written(f.sink) <= klreport::kSinkChunkCapacity; ++i) {
    write({i % 1000, 60, true, 0.001F * static_cast<float>(i % 1000), 0.0001F * static_cast<float>(i % 1000), 0});
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const row_case& c : cases) write(c);
  }
  klreport::sink_close(f.sink);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(klreport_test::lines_of(out), expected);
}

}  // namespace
