// The SVG plot: breaks in the curve, rows without a rate, the scale, the
// events, device text, and a size that a full log cannot push past 100 KB.
#include "pictures/svg_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/c_runs.h"
#include "support/picture_logs.h"
#include "support/record_replay.h"

namespace {

using klreport_test::item_E;
using klreport_test::replay_s;

constexpr std::int64_t kMorning = 1797758130;  // 2026-12-20 09:15:30 UTC
constexpr std::size_t kSizeLimit = 100 * 1024;

std::string svg_of(const replay_s& log) {
  return klreport_test::sink_text([&log] {
    klreport::plot_runs(klreport_test::test_pictures(), klreport_test::replay_run, const_cast<replay_s*>(&log));
    klreport::plot_write(klreport_test::test_pictures(), klreport::plot_form_E::standalone);
  });
}

// The value of attribute `name` of the first element that `start` begins.
std::string attribute(const std::string& svg, const std::string& start, const std::string& name) {
  const std::size_t at = svg.find(start);
  if (at == std::string::npos) return "";
  const std::size_t value = svg.find(name + "=\"", at);
  if (value == std::string::npos) return "";
  const std::size_t from = value + name.size() + 2;
  return svg.substr(from, svg.find('"', from) - from);
}

std::string curve(const std::string& svg) { return attribute(svg, "<path class=\"rate", "d"); }

std::size_t pieces(const std::string& path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), 'M'));
}

// The y coordinates of an absolute path of "Mx,y x,y ..." pieces.
std::vector<double> ys(const std::string& path) {
  std::vector<double> out;
  for (std::size_t comma = path.find(','); comma != std::string::npos; comma = path.find(',', comma + 1)) {
    out.push_back(std::strtod(path.c_str() + comma + 1, nullptr));
  }
  return out;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two stretches of 5-minute rows with one thing between them.
replay_s two_stretches(void (*between)(replay_s&, std::int64_t* end)) {
  replay_s log;
  log.timestamp(kMorning).interval(300);
  std::int64_t end = log.rows(kMorning, 40, 300, 0.1F);
  between(log, &end);
  log.rows(end, 40, 300, 0.12F);
  return log;
}

TEST(SvgPlot, TheCurveBreaksAtEveryGapAndOnlyThere) {
  const struct {
    const char* name;
    void (*between)(replay_s&, std::int64_t*);
    std::size_t pieces;
  } cases[] = {
      {"rows that follow each other", [](replay_s&, std::int64_t*) {}, 1},
      {"an interval change", [](replay_s& l, std::int64_t*) { l.interval(60).interval(300); }, 1},
      {"an alarm", [](replay_s& l, std::int64_t*) { l.event(item_E::rate_alarm); }, 1},
      {"a new timestamp later", [](replay_s& l, std::int64_t* e) { l.timestamp(*e += 3 * 3600); }, 2},
      {"a new timestamp at the clock", [](replay_s& l, std::int64_t* e) { l.timestamp(*e); }, 2},
      {"a stop, the clock running on", [](replay_s& l, std::int64_t*) { l.interval(0).interval(300); }, 2},
      {"a missing interval", [](replay_s&, std::int64_t* e) { *e += 300; }, 2},
      {"a row without a rate", [](replay_s& l, std::int64_t* e) { l.row(*e += 300, 300, -1); }, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces(curve(svg_of(two_stretches(c.between)))), c.pieces);
  }
}

// Rows without a rate are not 0: the curve keeps to the rates there are, and
// a band at the foot says where rows have none.
TEST(SvgPlot, RowsWithoutARateAreLeftOutNotDrawnAsZero) {
  replay_s log;
  log.timestamp(kMorning).interval(300);
  std::int64_t end = kMorning;
  for (int k = 0; k < 60; ++k) log.row(end += 300, 300, k % 3 == 1 ? -1.0F : 2.0F);
  const std::string svg = svg_of(log);
  const double bottom = std::strtod(attribute(svg, "<svg", "data-y1").c_str(), nullptr);
  const std::vector<double> y = ys(curve(svg));
  ASSERT_FALSE(y.empty());
  for (const double v : y) EXPECT_LT(v, bottom - 50) << "a point at the foot of the plot";
  EXPECT_EQ(std::adjacent_find(y.begin(), y.end(), std::not_equal_to<>()), y.end()) << "all on the level of 2";
  EXPECT_NE(svg.find("<path class=\"norate\""), std::string::npos);
  EXPECT_NE(svg.find("rows without a dose rate (20)"), std::string::npos);
}

TEST(SvgPlot, TheAxisSaysItsScale) {
  replay_s calm;
  calm.timestamp(kMorning).interval(300);
  calm.rows(calm.rows(kMorning, 20, 300, 0.1F), 20, 300, 9.9F);
  EXPECT_NE(svg_of(calm).find("Dose rate (\xC2\xB5Sv/h), linear scale"), std::string::npos);
  replay_s alarm = calm;
  alarm.row(kMorning + 41 * 300, 300, 12.0F);
  const std::string svg = svg_of(alarm);
  EXPECT_NE(svg.find("Dose rate (\xC2\xB5Sv/h), logarithmic scale"), std::string::npos);
  EXPECT_NE(svg.find("max 12 \xC2\xB5Sv/h, 12:40:30 UTC"), std::string::npos);
}

// A spike over a steady background, less than the two decades that make a
// log axis by the range alone: the median decides, as a linear axis would
// press the background onto its foot.
TEST(SvgPlot, ASpikeOverASteadyBackgroundGetsALogAxis) {
  const struct {
    float background;
    float spike;
    const char* scale;
  } cases[] = {
      {0.026F, 1.88F, "logarithmic scale"},  // 72 times the median
      {0.1F, 1.9F, "linear scale"},          // 19 times
      {0.1F, 2.1F, "logarithmic scale"},     // 21 times
  };
  for (const auto& c : cases) {
    replay_s log;
    log.timestamp(kMorning).interval(300);
    log.rows(log.rows(kMorning, 50, 300, c.background), 1, 300, c.spike);
    EXPECT_NE(svg_of(log).find(std::string("Dose rate (\xC2\xB5Sv/h), ") + c.scale), std::string::npos) << c.spike;
  }
}

// A gap of hours between two rows is shaded and says how long it is.
TEST(SvgPlot, ALongGapIsShadedWithItsLength) {
  replay_s log;
  log.timestamp(kMorning).interval(300);
  const std::int64_t end = log.rows(kMorning, 50, 300, 0.1F);
  log.timestamp(end + 16 * 3600);
  log.rows(end + 16 * 3600, 50, 300, 0.1F);
  const std::string svg = svg_of(log);
  EXPECT_EQ(occurrences(svg, "<rect class=\"gap\""), 1U);
  EXPECT_NE(svg.find(">16 h gap<"), std::string::npos);
  replay_s steady;
  steady.timestamp(kMorning).interval(300);
  steady.rows(kMorning, 100, 300, 0.1F);
  EXPECT_EQ(svg_of(steady).find("class=\"gap\""), std::string::npos);
}

// Many rows to a column: the envelope of their extremes and a line through
// their means.
TEST(SvgPlot, ADenseCurveHasAMeanLine) {
  replay_s log;
  log.timestamp(kMorning).interval(60);
  std::int64_t end = kMorning;
  for (int i = 0; i < 2000; ++i) end = log.rows(end, 1, 60, i % 2 == 0 ? 0.1F : 0.3F);
  const std::string svg = svg_of(log);
  EXPECT_NE(svg.find("<path class=\"rate env dense\""), std::string::npos);
  EXPECT_NE(svg.find("<path class=\"mean\" d=\"M"), std::string::npos);
  replay_s sparse;
  sparse.timestamp(kMorning).interval(300);
  sparse.rows(kMorning, 10, 300, 0.1F);
  EXPECT_EQ(svg_of(sparse).find("class=\"mean\""), std::string::npos);
}

TEST(SvgPlot, EventsAreMarkedAndExplained) {
  replay_s log;
  log.timestamp(kMorning).interval(300);
  std::int64_t end = log.rows(kMorning, 30, 300, 0.1F);
  log.event(item_E::rate_alarm).event(item_E::rate_alarm).event(item_E::dose_alarm).event(item_E::overflow);
  log.event(item_E::cds, 1).interval(60);
  end = log.rows(end, 30, 60, 0.2F);
  log.interval(0);
  const std::string svg = svg_of(log);
  EXPECT_EQ(occurrences(attribute(svg, "<path class=\"ra\"", "d"), "M"), 1U) << "two alarms in one column, one marker";
  EXPECT_EQ(occurrences(attribute(svg, "<path class=\"da\"", "d"), "M"), 1U);
  EXPECT_EQ(occurrences(attribute(svg, "<path class=\"ov\"", "d"), "M"), 1U);
  EXPECT_EQ(occurrences(attribute(svg, "<path class=\"cds\"", "d"), "M"), 1U);
  EXPECT_EQ(occurrences(attribute(svg, "<path class=\"pi\"", "d"), "M"), 3U);
  for (const char* text :
       {">dose-rate alarm (2)<", ">dose alarm (1)<", ">dose-rate overflow (1)<", ">calibration set (1)<",
        ">logging interval (3)<", ">calibration set 2<", ">5 min<", ">stop<",
        ">\xC3\x97"
        "2<"}) {
    EXPECT_NE(svg.find(text), std::string::npos) << text;
  }
}

TEST(SvgPlot, TitleNamesTheDeviceAndTheSpanWithDeviceTextEscaped) {
  replay_s log;
  log.device(KLREPORT_SERIAL, "1<2&\"3\"\x01\xE9");
  log.device(KLREPORT_FIRMWARE, "7.09CA05").device(KLREPORT_CAL_TUBE, "ZP 1401");
  log.timestamp(kMorning).interval(300);
  log.rows(kMorning, 121, 300, 0.1F);
  const std::string svg = svg_of(log);
  EXPECT_NE(
      svg.find("S/N 1&lt;2&amp;&quot;3&quot;\xE2\x90\x81\xC3\xA9 \xC2\xB7 firmware 7.09CA05 \xC2\xB7 tube ZP 1401"),
      std::string::npos);
  EXPECT_NE(svg.find("2026-12-20 09:15:30 \xE2\x80\x93 19:20:30 UTC \xC2\xB7 10 h 5 min \xC2\xB7 121 rows"),
            std::string::npos);
}

TEST(SvgPlot, ARunThatStoppedSaysSoAndWhere) {
  replay_s log;
  log.timestamp(kMorning).interval(300);
  log.rows(kMorning, 10, 300, 0.1F);
  log.stopped(57, "parse_prot: premature eop (no vn, v = 3A)");
  EXPECT_NE(svg_of(log).find("The analysis stopped early at transcript line 57: parse_prot: premature eop (no vn, v = "
                             "3A) \xE2\x80\x94 the plot shows the log up to there."),
            std::string::npos);
  EXPECT_EQ(svg_of(log).find("salvaged"), std::string::npos) << "nor the colour of a salvage";
}

// The line of a salvaged log has a colour of its own, which only its
// picture defines.
TEST(SvgPlot, ASalvagedLogSaysHowManyRowsItHolds) {
  replay_s log;
  log.timestamp(kMorning).interval(300);
  log.rows(kMorning, 10, 300, 0.1F);
  log.salvaged_before(30, "parse_prot: checksum error: 46 vs. 40", 10);
  const std::string svg = svg_of(log);
  EXPECT_NE(svg.find("<text x=\"20\" y=\"68\" class=\"salvaged\" font-size=\"12.5\">Salvaged 10 rows from the log "
                     "before transcript line 30: parse_prot: checksum error: 46 vs. 40 \xE2\x80\x94 the plot shows "
                     "them.</text>"),
            std::string::npos);
  const std::size_t colour = svg.find(".klplot .salvaged{fill:");
  ASSERT_NE(colour, std::string::npos);
  EXPECT_LT(colour, svg.find("</style>"));
  EXPECT_EQ(svg.find("The analysis stopped early"), std::string::npos);
}

TEST(SvgPlot, ALogWithoutRatesSaysSo) {
  replay_s none;
  EXPECT_NE(svg_of(none).find(">This log has no data rows<"), std::string::npos);
  replay_s unrated;
  unrated.timestamp(kMorning).interval(300);
  unrated.rows(kMorning, 5, 300, -1.0F);
  const std::string svg = svg_of(unrated);
  EXPECT_NE(svg.find(">No row of this log has a dose rate<"), std::string::npos);
  EXPECT_EQ(svg.find("<path class=\"rate"), std::string::npos);
}

// Rows before the first timestamp count from 1970: they are left off the
// time axis, and the picture says how many and why.
TEST(SvgPlot, RowsBeforeTheClockWasSetAreNotPlottedAndSaidSo) {
  replay_s log;
  log.interval(300);
  for (std::int32_t k = 0; k < 12; ++k) {
    const std::int64_t end = std::int64_t{300} * (k + 1);
    log.anomaly(KLREPORT_CLOCK_UNSET, k, end).row(end, 300, 5.0F);
  }
  log.timestamp(kMorning);
  log.rows(kMorning, 20, 300, 0.1F);
  const std::string svg = svg_of(log);
  EXPECT_EQ(attribute(svg, "<svg", "data-t0"), std::to_string(kMorning));
  EXPECT_NE(svg.find(">2026-12-20 09:15:30 \xE2\x80\x93 "), std::string::npos);  // the subtitle's span
  EXPECT_NE(svg.find(">12 rows are not plotted: logged before the clock was set, their times count from 1970<"),
            std::string::npos);
  for (const double y : ys(curve(svg))) EXPECT_GT(y, 100.0) << "a rate of the unset rows is drawn";

  replay_s never_set;
  never_set.interval(300);
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::int64_t end = std::int64_t{300} * (k + 1);
    never_set.anomaly(KLREPORT_CLOCK_UNSET, k, end).row(end, 300, 0.1F);
  }
  const std::string unset = svg_of(never_set);
  EXPECT_NE(unset.find(">no time to plot \xC2\xB7 3 rows, all before the clock was set<"), std::string::npos);
  EXPECT_NE(unset.find(">The clock was never set: no row has a time to plot<"), std::string::npos);
  EXPECT_EQ(unset.find("<path class=\"rate"), std::string::npos);
}

// A clock set back by 40 minutes: a marked line where the log was when it
// went back, and the rows over the 40 minutes already drawn as a curve of
// their own, which ends at the mark; the curve before never takes them.
TEST(SvgPlot, AClockSetBackIsMarkedAndNeverDrawnOverTheCurve) {
  replay_s log;
  log.timestamp(kMorning).interval(300);
  const std::int64_t end = log.rows(kMorning, 40, 300, 0.1F);
  log.timestamp(end - 2400).anomaly(KLREPORT_CLOCK_BACKWARDS, 40, end - 2100, 2400);
  log.row(end - 2100, 300, 0.2F);
  log.rows(end - 2100, 39, 300, 0.2F);
  const std::string svg = svg_of(log);
  EXPECT_NE(svg.find(">clock set back 40 min<"), std::string::npos);
  EXPECT_NE(svg.find(">clock set back (1)<"), std::string::npos);
  EXPECT_NE(svg.find(">dose rate logged after the clock was set back<"), std::string::npos);
  const std::string mark = attribute(svg, "<path class=\"back\"", "d");
  ASSERT_EQ(pieces(mark), 1U);
  const double mark_x = std::strtod(mark.c_str() + 1, nullptr);
  const std::string over = attribute(svg, "<path class=\"rate over", "d");
  ASSERT_FALSE(over.empty());
  const std::vector<double> over_y = ys(over);
  const std::vector<double> main_y = ys(curve(svg));
  // The rows over the drawn time are all of the second stretch; the curve
  // before the mark has only the first's rate.
  EXPECT_EQ(*std::min_element(over_y.begin(), over_y.end()), *std::max_element(over_y.begin(), over_y.end()));
  EXPECT_LT(over_y[0], main_y[0]);
  std::vector<double> over_x;
  for (std::size_t at = 0; (at = over.find_first_of("M ", at)) != std::string::npos; ++at) {
    over_x.push_back(std::strtod(over.c_str() + at + 1, nullptr));
  }
  EXPECT_LE(*std::max_element(over_x.begin(), over_x.end()), mark_x + 1);
  const std::string main_path = curve(svg);
  for (std::size_t at = 0; (at = main_path.find_first_of("M ", at)) != std::string::npos; ++at) {
    const double x = std::strtod(main_path.c_str() + at + 1, nullptr);
    const double y = std::strtod(main_path.c_str() + main_path.find(',', at) + 1, nullptr);
    if (x < mark_x - 1) {
      EXPECT_EQ(y, main_y[0]) << "the second stretch is drawn over the first at x " << x;
    }
  }
}

TEST(SvgPlot, TheSameLogGivesTheSameBytes) {
  replay_s log = two_stretches([](replay_s& l, std::int64_t* e) { l.timestamp(*e += 600).event(item_E::overflow); });
  EXPECT_EQ(svg_of(log), svg_of(log));
}

// The worst a log can do to the picture: every row a new stretch, rows with
// and without a rate in turn, every kind of event after every row, rates
// over many decades. Everything is drawn per pixel column, so it stays small.
TEST(SvgPlot, NoLogPushesThePictureOverItsBound) {
  replay_s log;
  std::int64_t end = kMorning;
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::int64_t end = std::int64_t{60} * (k + 1);
    log.anomaly(KLREPORT_CLOCK_UNSET, k, end).row(end, 60, 1.0F);
  }
  for (int k = 3; k < 33000; ++k) {
    // Every fourth row the clock goes back by a minute and a half: rows over
    // rows already drawn, and a set-back mark, all over the picture.
    const bool back = k % 4 == 1;
    log.timestamp(back ? end -= 90 : end += 7);
    if (back) log.anomaly(KLREPORT_CLOCK_BACKWARDS, k, end + 60, 90);
    log.row(end += 60, 60, k % 2 == 0 ? -1.0F : static_cast<float>((k * 7919) % 100000) / 10.0F);
    log.event(item_E::rate_alarm).event(item_E::dose_alarm).event(item_E::overflow);
    log.event(item_E::cds, static_cast<std::uint32_t>(k % 2)).interval(k % 3 == 0 ? 0 : 60);
  }
  const std::string svg = svg_of(log);
  EXPECT_LT(svg.size(), kSizeLimit);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

// A full log of the newest firmware: some 32,700 rows of background in one
// stretch, one row of an alarm among them. The curve reaches the alarm.
TEST(SvgPlot, AFullLogStaysUnder100KBAndShowsItsSpike) {
  const klreport_test::transcript_s t = klreport_test::full_log();
  const klreport_test::report_run_s run = klreport_test::report(t.text(), KLREPORT_SVG);
  ASSERT_EQ(run.code, KLREPORT_OK) << run.result.message;
  std::string svg;
  for (const std::string& d : run.deliveries) svg += d;
  EXPECT_LT(svg.size(), kSizeLimit);
  EXPECT_NE(svg.find(" 32762 rows"), std::string::npos);
  const std::vector<double> y = ys(curve(svg));
  ASSERT_FALSE(y.empty());
  const double peak = std::strtod(attribute(svg, "<circle class=\"peak\"", "cy").c_str(), nullptr);
  EXPECT_DOUBLE_EQ(*std::min_element(y.begin(), y.end()), peak);
}

}  // namespace
