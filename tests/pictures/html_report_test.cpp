// The HTML page: device text escaped, every row in a group of its day, the
// events with the texts of the reports, repeated alarms counted, a run that
// stopped said first, the summary and the plot before the device.
#include "pictures/html_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/c_runs.h"
#include "support/picture_logs.h"
#include "support/record_replay.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::item_E;
using klreport_test::replay_s;

constexpr std::int64_t kMorning = 1797758130;  // 2026-12-20 09:15:30 UTC

std::string page_of(const replay_s& log) {
  return klreport_test::sink_text([&log] {
    klreport::html_report(klreport_test::test_pictures(), klreport_test::replay_run, const_cast<replay_s*>(&log));
  });
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

replay_s day_log(int rows) {
  replay_s log;
  log.device(KLREPORT_SERIAL, "104233").device(KLREPORT_FIRMWARE, "7.09CA05");
  log.timestamp(kMorning).interval(300);
  log.rows(kMorning, rows, 300, 0.1F);
  return log;
}

TEST(HtmlReport, DeviceTextCannotBreakThePage) {
  replay_s log = day_log(3);
  log.items.insert(log.items.begin(), klreport_test::item_s(item_E::device));
  log.items.front().field = KLREPORT_HW_INFO;
  log.items.front().text = "</dd><script>alert(1)</script>&amp;\x1B\xA0\xFF\x85";
  const std::string page = page_of(log);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(
      page.find("&lt;/dd&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;amp;\xE2\x90\x9B\xC2\xA0\xC3\xBF\xEF\xBF\xBD"),
      std::string::npos);
}

TEST(HtmlReport, HasItsSectionsAndEveryRowGroupedByDay) {
  replay_s log = day_log(0);
  std::int64_t end = log.rows(kMorning, 200, 300, 0.1F);  // into 2026-12-21
  log.row(end += 300, 300, -1.0F);
  log.rows(end, 100, 300, 0.2F);
  const std::string page = page_of(log);
  for (const char* id : {"device", "summary", "plot", "events", "data"}) {
    EXPECT_NE(page.find(std::string("<section id=\"") + id + "\">"), std::string::npos) << id;
  }
  EXPECT_NE(page.find("<figure id=\"plotfig\" tabindex=\"0\" data-unset=\"0\">\n<div id=\"plotlive\"></div>\n<svg"),
            std::string::npos);
  EXPECT_EQ(occurrences(page, "<tr class=\"r\">"), 301U);
  EXPECT_EQ(occurrences(page, "<details"), 3U) << "two days and the device";
  EXPECT_NE(page.find("<span class=\"d\">2026-12-20</span><span class=\"m\">09:20:30 \xE2\x80\x93 23:55:30 \xC2\xB7 "
                      "176 rows \xC2\xB7 mean 0.100 \xC2\xB5Sv/h, max 0.100</span>"),
            std::string::npos);
  EXPECT_NE(page.find("<span class=\"d\">2026-12-21</span><span class=\"m\">00:00:30 \xE2\x80\x93 10:20:30 \xC2\xB7 "
                      "125 rows \xC2\xB7 mean 0.181 \xC2\xB5Sv/h, max 0.200</span>"),
            std::string::npos);
  // 24 rows of 0.1 µSv/h and 100 of 0.2 on the second day: a mean of 0.181.
  // The day table counts a row on the day its interval began: 177 rows of
  // 0.1 µSv/h for 5 min each are 1.475 µSv.
  EXPECT_NE(page.find("<tr><td>2026-12-20<td class=\"num\">0.100<td class=\"num\">0.100<td class=\"num\" "
                      "data-usv=\"1.475000"),
            std::string::npos);
  EXPECT_NE(page.find("\">1.48 \xC2\xB5Sv<td class=\"num\">177</tr>"), std::string::npos);
  // Every row for the script, five numbers each.
  const std::size_t data = page.find("<script type=\"application/json\" id=\"plotrows\">[");
  ASSERT_NE(data, std::string::npos);
  const std::string rows = page.substr(data, page.find("]</script>", data) - data);
  EXPECT_EQ(occurrences(rows, ","), 301U * 5 - 1);
  EXPECT_EQ(occurrences(rows, "null"), 2U) << "the rate and its uncertainty of the row without a rate";
  // The summary and the plot first, the device last, its analyser line under it.
  EXPECT_LT(page.find("<section id=\"summary\">"), page.find("<section id=\"plot\">"));
  EXPECT_LT(page.find("<section id=\"data\">"), page.find("<section id=\"device\">"));
  EXPECT_LT(page.find("<dt>Serial number"), page.find("<p class=\"note mono\" id=\"analyser\">"));
  EXPECT_NE(page.find("<td class=\"nan\""), std::string::npos) << "the row without a rate";
  // Over 300 rows the days start folded, each day's table the text of a
  // noscript inside its day, which the page's script parses.
  EXPECT_EQ(page.find("<details open>"), std::string::npos);
  EXPECT_EQ(occurrences(page, "</summary>\n<noscript><div class=\"tw\"><table class=\"rows\">"), 2U);
  EXPECT_EQ(occurrences(page, "</tbody></table></div></noscript></details>\n"), 2U);
  EXPECT_LT(page.rfind("</noscript>"), page.find("<script>"));
  const std::string open = page_of(day_log(10));
  EXPECT_NE(open.find("<details open>"), std::string::npos);
  EXPECT_EQ(open.find("<noscript>"), std::string::npos);
}

TEST(HtmlReport, EventsCarryTheTextsOfTheReports) {
  replay_s log = day_log(12);
  log.event(item_E::rate_alarm).event(item_E::dose_alarm).event(item_E::overflow).event(item_E::cds, 1);
  log.interval(0);
  klreport_test::item_s oob(item_E::oob);
  oob.time = kMorning + 12 * 300;
  oob.value = 1800;
  log.items.push_back(oob);
  const std::string page = page_of(log);
  for (const char* text :
       {"Dose-rate alarm</td><td class=\"mono\">dH/dt alarm fired", "Dose alarm</td><td class=\"mono\">H alarm fired",
        "Dose-rate overflow</td><td class=\"mono\">dH/dt overflowed",
        "Calibration set 2 in use</td><td class=\"mono\">CDS changed: 1",
        "Logging stopped</td><td class=\"mono\">Protocol has been stopped",
        "Logging interval 5 min</td><td class=\"mono\">Protocol interval now 300 sec",
        "One interval of 30 min</td><td class=\"mono\">OOB protocol interval of 1800 sec",
        "<tr data-t=\"1797761730\"><td>2026-12-20 10:15:30 UTC</td><td><span class=\"dot ra\">"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  // The out-of-band row is timed at its end, as the reports print it.
  EXPECT_NE(page.find("<tr data-t=\"1797763530\"><td>2026-12-20 10:45:30 UTC</td><td><span class=\"dot pi\"></span>"
                      "One interval"),
            std::string::npos);
}

// The detector logs alarms by the thousand at one time: between two rows
// each kind is one line with its count, in the order the kinds came; an
// event of another kind between them keeps them apart.
TEST(HtmlReport, AlarmsAtOneTimeAreOneLineWithTheirCount) {
  replay_s log = day_log(2);
  log.event(item_E::rate_alarm).event(item_E::dose_alarm).event(item_E::rate_alarm).event(item_E::rate_alarm);
  log.event(item_E::cds, 1).event(item_E::dose_alarm);
  log.rows(kMorning + 2 * 300, 1, 300, 0.1F);
  log.event(item_E::overflow);
  const std::string page = page_of(log);
  const std::size_t three = page.find(
      "Dose-rate alarm \xC3\x97"
      "3</td><td class=\"mono\">dH/dt alarm fired \xC3\x97"
      "3");
  const std::size_t one = page.find("Dose alarm</td><td class=\"mono\">H alarm fired</td>");
  ASSERT_NE(three, std::string::npos);
  ASSERT_NE(one, std::string::npos);
  EXPECT_LT(three, one) << "the rate alarm came first";
  EXPECT_EQ(occurrences(page, "Dose alarm</td>"), 2U) << "the set change keeps the dose alarms apart";
  EXPECT_EQ(occurrences(page, "Dose-rate overflow</td>"), 1U);
  // Among the rows, the alarms before the set change are one line.
  EXPECT_NE(page.find("<tr class=\"e\"><td colspan=\"6\"><span class=\"dot ra\"></span>Dose-rate alarm \xC3\x97"
                      "3 <span class=\"dot da\"></span>Dose alarm</tr>"),
            std::string::npos);
}

// A log of nothing but alarms lists the first lines and counts the rest by
// kind, so that its page stays small.
TEST(HtmlReport, ALogOfManyEventsListsTheFirstAndCountsThemAll) {
  replay_s log = day_log(1);
  for (int i = 0; i < 2500; ++i) log.event(item_E::cds, i % 2).event(item_E::rate_alarm);
  const std::string page = page_of(log);
  EXPECT_EQ(occurrences(page, "<tr data-t="), 2000U);
  EXPECT_NE(page.find("The first 2000 lines are listed; 3002 more events are not."), std::string::npos);
  EXPECT_NE(page.find("<span class=\"d\">5002 events</span><span class=\"m\">2500 dose-rate alarms \xC2\xB7 "
                      "1 new timestamp \xC2\xB7 1 interval record \xC2\xB7 2500 calibration-set changes</span>"),
            std::string::npos);
  EXPECT_LT(page.size(), 1U << 20);
}

// The dose in the unit that keeps it short.
TEST(HtmlReport, TheDoseScalesFromMicroToMilliToSievert) {
  const struct {
    float usv_h;
    const char* tile;
  } cases[] = {
      {0.1F, "<div class=\"v\">0.500<span class=\"u\"> \xC2\xB5Sv</span></div>"},
      {400.0F, "<div class=\"v\">2.00<span class=\"u\"> mSv</span></div>"},
      {300000.0F, "<div class=\"v\">1.50<span class=\"u\"> Sv</span></div>"},
  };
  for (const auto& c : cases) {
    replay_s log = day_log(0);
    log.rows(kMorning, 60, 300, c.usv_h);  // 5 h
    EXPECT_NE(page_of(log).find(c.tile), std::string::npos) << c.usv_h;
  }
}

// An out-of-band interval of 0 s carries its pulses into the next row; it
// is no stop, and 0 is a whole number of days only on paper.
TEST(HtmlReport, AnOutOfBandIntervalReadsInItsLargestWholeUnit) {
  const struct {
    std::uint32_t seconds;
    const char* event;
    const char* table;
  } cases[] = {
      {0, "One interval of 0 s</td><td class=\"mono\">OOB protocol interval of 0 sec", "Next interval 0 s</tr>"},
      {7200, "One interval of 2 h</td><td class=\"mono\">OOB protocol interval of 7200 sec", "Next interval 2 h</tr>"},
  };
  for (const auto& c : cases) {
    replay_s log = day_log(3);
    klreport_test::item_s oob(item_E::oob);
    oob.time = kMorning + 3 * 300;
    oob.value = c.seconds;
    log.items.push_back(oob);
    const std::string page = page_of(log);
    EXPECT_NE(page.find(c.event), std::string::npos) << c.seconds;
    EXPECT_NE(page.find(c.table), std::string::npos) << c.seconds;
    EXPECT_EQ(page.find("Logging stopped"), std::string::npos) << c.seconds;
  }
}

TEST(HtmlReport, ARunThatStoppedSaysSoFirst) {
  replay_s log = day_log(5);
  log.stopped(41, "parse_prot: bad 0xF? code: F1");
  const std::string page = page_of(log);
  const std::size_t alert = page.find(
      "<p class=\"alert\" id=\"stopped\">The analysis stopped early at transcript line "
      "41: parse_prot: bad 0xF? code: F1.");
  ASSERT_NE(alert, std::string::npos);
  EXPECT_LT(alert, page.find("<section id=\"device\">"));
  EXPECT_NE(page.find("<span class=\"badge bad\">stopped early</span>"), std::string::npos);
  EXPECT_EQ(page.find("alvaged"), std::string::npos);
}

// A salvaged log says so where a stop would be said: the badge, the alert
// before everything else, the result, and the line over the plot, each with
// how many rows came from before which line.
TEST(HtmlReport, ASalvagedLogSaysHowManyRowsAndFromBeforeWhichLine) {
  const std::string verified =
      ". The dump lines that verified are shown; the one that failed and every line after it "
      "are not decoded.";
  const struct {
    const char* name;
    int rows;
    std::uint32_t line;
    const char* message;
    std::string sentence;
    std::string consequence;
  } cases[] = {
      {"a checksum", 12, 30, "parse_prot: checksum error: 46 vs. 40",
       "Salvaged 12 rows from the log before transcript line 30: parse_prot: checksum error: 46 vs. 40", verified},
      {"one row", 1, 22, "parse_prot: inconsistent address at 0x10",
       "Salvaged 1 row from the log before transcript line 22: parse_prot: inconsistent address at 0x10", verified},
      {"the first dump line", 0, 23, "parse_prot: checksum error: 6b vs. 6a",
       "Salvaged 0 rows from the log before transcript line 23: parse_prot: checksum error: 6b vs. 6a", verified},
      {"the transcript ends in the dump", 12, 28, "end of dump reached",
       "Salvaged 12 rows from the log up to transcript line 28: end of dump reached",
       ". The transcript ends inside the log dump; what its lines held is shown."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replay_s log = day_log(c.rows);
    log.salvaged_before(c.line, c.message, c.rows);
    const std::string page = page_of(log);
    EXPECT_NE(page.find("<span class=\"badge warn\">salvaged</span>"), std::string::npos);
    const std::size_t alert =
        page.find("<p class=\"alert warn\" id=\"stopped\">" + c.sentence + c.consequence + "</p>");
    ASSERT_NE(alert, std::string::npos);
    EXPECT_LT(alert, page.find("<section id=\"device\">"));
    EXPECT_NE(page.find("Result</div><div class=\"v\">salvaged</div><div class=\"n\">" + c.sentence + "</div>"),
              std::string::npos);
    EXPECT_NE(
        page.find("class=\"salvaged\" font-size=\"12.5\">" + c.sentence + " \xE2\x80\x94 the plot shows them.</text>"),
        std::string::npos);
    EXPECT_EQ(page.find("stopped early"), std::string::npos);
  }
}

// Clock anomalies are named in notes at the top, before the numbers, one
// per kind; a set-back is an event and a line among the rows as well.
TEST(HtmlReport, ClockAnomaliesAreNamedAtTheTop) {
  replay_s log;
  log.interval(300);
  for (std::int32_t k = 0; k < 12; ++k) {
    const std::int64_t end = std::int64_t{300} * (k + 1);
    log.anomaly(KLREPORT_CLOCK_UNSET, k, end).row(end, 300, 0.1F);
  }
  log.timestamp(kMorning);
  std::int64_t end = log.rows(kMorning, 150, 300, 0.1F);
  std::int32_t row = 162;  // 0-based: the 163rd row
  for (const std::int64_t back : {2400, 150}) {
    end -= back;
    log.timestamp(end).anomaly(KLREPORT_CLOCK_BACKWARDS, row, end + 300, back);
    end = log.rows(end, 100, 300, 0.1F);
    row += 100;
  }
  const std::string page = page_of(log);
  const std::size_t notes = page.find("<ul class=\"notes\" id=\"notes\">");
  ASSERT_NE(notes, std::string::npos);
  EXPECT_LT(notes, page.find("</header>"));
  EXPECT_NE(page.find("<li><b>Clock set back</b> 2 times, first at row 163 (2026-12-20 21:10:30 UTC), by 40 min. "),
            std::string::npos);
  EXPECT_NE(page.find("<li><b>Clock not set</b> for 12 rows at the start of the log: their times count from "
                      "1970-01-01, so they are not plotted.</li>"),
            std::string::npos);
  EXPECT_LT(page.find("Clock set back</b>"), page.find("Clock not set</b>"));
  EXPECT_EQ(occurrences(page, "<td><span class=\"dot back\"></span>Clock set back by "), 2U);             // events
  EXPECT_EQ(occurrences(page, "<span class=\"dot back\"></span>Clock set back by 2 min 30 s</tr>"), 1U);  // rows

  const std::string sound = page_of(day_log(3));
  EXPECT_EQ(sound.find("notes"), std::string::npos);
  EXPECT_EQ(sound.find("--warn"), std::string::npos) << "the notes' style in a page without notes";
}

TEST(HtmlReport, AnEmptyLogStillGivesAWholePage) {
  replay_s log;
  log.code = KLREPORT_ROW_OVERFLOW;
  log.message = "ERROR: Input buffer Row overflow";
  const std::string page = page_of(log);
  EXPECT_NE(page.find("The transcript could not be read: ERROR: Input buffer Row overflow."), std::string::npos);
  EXPECT_NE(page.find("The log holds no data rows."), std::string::npos);
  EXPECT_NE(page.find(">This log has no data rows<"), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// Input that holds no readout gets its own banner where a stop would be said,
// and the badge and the result say so too; a readout that ended early does
// not.
TEST(HtmlReport, NoReadoutSaysSoInsteadOfWhereItStopped) {
  const std::string no_command = "Not a readout transcript: it has no \"v\" or \"b\" command line";
  const struct {
    std::string input;
    std::string banner;  // "": none
  } cases[] = {
      {"", "Not a readout transcript: it is empty"},
      {"date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n", no_command},
      {std::string("\0v\r\n", 4), no_command},
      {"v\r\n", ""},
  };
  for (const auto& c : cases) {
    std::string page;
    klreport_result r{};
    r.size = sizeof r;
    klreport_report(c.input.data(), c.input.size(), KLREPORT_HTML, 0, klreport_test::append_to_string, &page, &r);
    EXPECT_EQ(r.code, KLREPORT_ANALYSIS_ERROR);
    const std::size_t banner = page.find("<p class=\"alert\" id=\"stopped\">" + c.banner + "</p>");
    if (c.banner.empty()) {
      EXPECT_EQ(page.find("Not a readout transcript"), std::string::npos) << c.input;
      EXPECT_NE(page.find("The analysis stopped early at transcript line 1: end of dump reached."), std::string::npos);
      continue;
    }
    ASSERT_NE(banner, std::string::npos) << c.input;
    // No log, so no empty summary, plot or tables under the banner.
    for (const char* id : {"summary", "plot", "events", "data", "device"}) {
      EXPECT_EQ(page.find(std::string("<section id=\"") + id + "\">"), std::string::npos) << id;
    }
    EXPECT_NE(page.find("<section id=\"what\">"), std::string::npos);
    EXPECT_EQ(page.find("<nav>"), std::string::npos) << "no links to sections it has not";
    EXPECT_EQ(page.find("data rows"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"badge bad\">not a transcript</span>"), std::string::npos);
    EXPECT_EQ(page.find("end of dump reached"), std::string::npos) << c.input;
  }
}

}  // namespace

namespace {

// A rate with the figures its counting supports and its uncertainty to the
// same place; without one, three figures.
TEST(HtmlReport, ARowsRateCarriesItsUncertainty) {
  const struct {
    float usv_h;
    float sigma;
    const char* cell;
  } cases[] = {
      {0.10146904F, 0.010493801F, "<td>0.101 \xC2\xB1 0.010<td>"},
      {40.17057F, 0.6F, "<td>40.2 \xC2\xB1 0.6<td>"},
      {0.0919F, 0.0001F, "<td>0.0919 \xC2\xB1 0.0001<td>"},
      {0.1F, 0.0F, "<td>0.100<td>"},
      // Below half the last figure: said as less than it, not as 0.
      {0.0207F, 0.00001F, "<td>0.0207 \xC2\xB1 &lt;0.0001<td>"},
      // Longer than the table of texts keeps.
      {1.23e-8F, 1e-12F, "<td>0.0000000123 \xC2\xB1 &lt;0.0000000001<td>"},
  };
  for (const auto& c : cases) {
    replay_s log = day_log(1);
    log.items.back().row.usv_h = c.usv_h;
    log.items.back().row.usv_h_sigma = c.sigma;
    EXPECT_NE(page_of(log).find(c.cell), std::string::npos) << c.cell;
  }
  // The same rows again and again: each repeats its own text.
  replay_s log = day_log(0);
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      log.row(kMorning + 300 * static_cast<std::int64_t>(log.items.size()), 300, c.usv_h);
      log.items.back().row.usv_h_sigma = c.sigma;
    }
  }
  const std::string page = page_of(log);
  for (const auto& c : cases) EXPECT_EQ(occurrences(page, c.cell), 3U) << c.cell;
}

// The plot data's uncertainty of each row, to three figures, through the
// page's table of texts: the same uncertainties again and again, two of them
// kept in the same place of the table, each keep its own text.
TEST(HtmlReport, APlotRowsUncertaintyKeepsItsOwnText) {
  // Two floats whose bits index the same place of the table.
  const float first = 0.0123456F;
  std::uint32_t first_bits = 0;
  std::memcpy(&first_bits, &first, sizeof first_bits);
  const std::uint32_t place = (first_bits * 0x9E3779B1U) >> 23;
  const float half = 0.5F;
  std::uint32_t bits = 0;
  std::memcpy(&bits, &half, sizeof bits);
  while ((bits * 0x9E3779B1U) >> 23 != place) ++bits;
  float second = 0;
  std::memcpy(&second, &bits, sizeof second);
  const struct {
    float sigma;
    const char* text;
  } cases[] = {
      {first, "0.0123"}, {second, "0.5"}, {0.6F, "0.6"}, {1.0F, "1"}, {123456.0F, "123456"}, {2.5e-9F, "2.5e-9"},
  };
  replay_s log = day_log(0);
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      log.row(kMorning + 300 * static_cast<std::int64_t>(log.items.size()), 300, 0.1F);
      log.items.back().row.usv_h_sigma = c.sigma;
    }
  }
  const std::string page = page_of(log);
  const std::size_t from = page.find("<script type=\"application/json\" id=\"plotrows\">[");
  ASSERT_NE(from, std::string::npos);
  const std::string data = page.substr(from, page.find("]</script>", from) - from);
  // Every fifth number, after the rate 0.1.
  std::size_t at = 0;
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      at = data.find(",0.1,", at);
      ASSERT_NE(at, std::string::npos);
      at += 5;
      EXPECT_EQ(data.substr(at, data.find_first_of(",]", at) - at), c.text) << round;
    }
  }
}

// Each row's pulses a minute, to one decimal as printf rounds the double
// pulses * 60 / interval: intervals whose tenths come out whole and those
// whose do not, and counts too large for tenths to be exact.
TEST(HtmlReport, ARowsPulsesAMinuteAreThoseOfTheDouble) {
  const struct {
    std::uint64_t pulses;
    std::uint32_t interval;
  } cases[] = {{0, 60},
               {37, 60},
               {37, 10},
               {1, 300},
               {7, 3600},
               {5, 3600},
               {1, 604800},
               {3, 7},
               {123457, 86400},
               {std::uint64_t{1} << 42, 60},
               {(std::uint64_t{1} << 47) + 1, 7},
               {(std::uint64_t{1} << 47) + 3, 600}};
  for (const auto& c : cases) {
    replay_s log;
    log.timestamp(kMorning).interval(c.interval).row(kMorning + c.interval, c.interval, 0.1F, c.pulses);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.1f", static_cast<double>(c.pulses) * 60.0 / c.interval);
    const std::string cells =
        "<td>" + std::to_string(c.pulses) + "<td>" + std::to_string(c.interval) + "<td>" + expected + "</tr>";
    EXPECT_NE(page_of(log).find(cells), std::string::npos) << cells;
  }
}

// What a salvage run of the replayed log gives, and how often it was asked.
struct salvage_probe_s {
  std::int32_t salvaged;
  std::int32_t rows;
  int calls;
};
salvage_probe_s probe{};

void salvage_run(void*, const klreport_records*, klreport_result* result) {
  ++probe.calls;
  result->salvaged = probe.salvaged;
  result->salvaged_rows = probe.rows;
}

// A log that stopped without --salvage names in its banner what --salvage
// gives, where it gives anything; a complete or salvaged log asks nothing.
TEST(HtmlReport, TheBannerOfAStopNamesWhatSalvageGives) {
  const std::string stop =
      "<p class=\"alert\" id=\"stopped\">The analysis stopped early at transcript line 95: parse_prot: checksum "
      "error: 8f vs. 80. What the log held before that is shown.";
  const struct {
    const char* name;
    bool stopped;
    bool salvaged_page;
    std::int32_t salvaged;
    std::int32_t rows;
    int calls;
    std::string alert;
  } cases[] = {
      {"rows", true, false, 1, 1275, 1,
       stop + " The dump lines before line 95 verified: decoding them gives 1275 data rows (the command's "
              "--salvage).</p>"},
      {"one row", true, false, 1, 1, 1,
       stop + " The dump lines before line 95 verified: decoding them gives 1 data row (the command's "
              "--salvage).</p>"},
      {"none to salvage", true, false, 0, 0, 1, stop + "</p>"},
      {"complete", false, false, 1, 5, 0, ""},
      {"salvaged already", true, true, 1, 5, 0, "<p class=\"alert warn\" id=\"stopped\">Salvaged 5 rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replay_s log = day_log(5);
    if (c.salvaged_page) {
      log.salvaged_before(95, "parse_prot: checksum error: 8f vs. 80", 5);
    } else if (c.stopped) {
      log.stopped(95, "parse_prot: checksum error: 8f vs. 80");
    }
    probe = salvage_probe_s{c.salvaged, c.rows, 0};
    const std::string page = klreport_test::sink_text([&log] {
      klreport::html_report(klreport_test::test_pictures(), klreport_test::replay_run, const_cast<replay_s*>(&log),
                            salvage_run);
    });
    EXPECT_EQ(probe.calls, c.calls);
    if (!c.alert.empty()) {
      EXPECT_NE(page.find(c.alert), std::string::npos);
    }
    if (c.calls == 0 || c.salvaged == 0) {
      EXPECT_EQ(page.find(" verified: decoding them gives "), std::string::npos);
    }
  }
}

// What the banner says of the rest of the page: the rows before the stop, or
// that there were none to show.
TEST(HtmlReport, TheBannerSaysWhetherAnyRowCameBeforeTheStop) {
  const struct {
    int rows;
    const char* consequence;
  } cases[] = {
      {5, "80. What the log held before that is shown."},
      {0, "80. No data row was decoded before that, so none is shown."},
  };
  for (const auto& c : cases) {
    replay_s log = day_log(c.rows);
    log.stopped(95, "parse_prot: checksum error: 8f vs. 80");
    const std::string page = page_of(log);
    EXPECT_NE(page.find(c.consequence), std::string::npos) << c.rows;
    EXPECT_EQ(occurrences(page, "<tr class=\"r\">"), static_cast<std::size_t>(c.rows));
  }
}

// The library's page of a garbled readout: the rows that the salvage run of
// the same library gives, and the page's run keeps its own result.
TEST(HtmlReport, AGarbledReadoutsPageCountsWhatTheLibrarysSalvageGives) {
  klreport_test::transcript_s t = klreport_test::full_log();
  t.log.resize(4000);
  std::vector<std::string> lines = t.lines();
  std::string& bad = lines[lines.size() - t.dump_lines().size() + 80];
  bad.back() = bad.back() == '0' ? '1' : '0';
  const std::string garbled = klreport_test::join(lines);

  const klreport_test::read_run_s salvaged = klreport_test::read_items(garbled, KLREPORT_SALVAGE);
  ASSERT_EQ(salvaged.result.salvaged, 1);
  ASSERT_GT(salvaged.result.salvaged_rows, 0);
  const klreport_test::report_run_s csv = klreport_test::report(garbled, KLREPORT_CSV);
  const klreport_test::report_run_s html = klreport_test::report(garbled, KLREPORT_HTML);
  std::string page;
  for (const std::string& d : html.deliveries) page += d;
  EXPECT_NE(
      page.find("The dump lines before line " + std::to_string(csv.result.line) + " verified: decoding them gives " +
                std::to_string(salvaged.result.salvaged_rows) + " data rows (the command's --salvage).</p>"),
      std::string::npos);
  EXPECT_EQ(html.code, csv.code);
  EXPECT_EQ(html.result.salvaged, 0);
  EXPECT_EQ(html.result.line, csv.result.line);
  EXPECT_EQ(html.result.stop, csv.result.stop);
  EXPECT_EQ(html.result.rows, csv.result.rows);
  EXPECT_STREQ(html.result.message, csv.result.message);
}

}  // namespace

// The plot's hourly, daily and monthly means: the periods of each kind in the
// page's data, and the rows summed over them, -1 where the kind is left out.
struct periods_s {
  int count = -1;
  std::uint64_t rows = 0;
};

periods_s plot_periods(const std::string& page, const char* kind) {
  const std::size_t script = page.find("<script type=\"application/json\" id=\"plotperiods\">");
  const std::size_t at = page.find(std::string("\"") + kind + "\":", script);
  periods_s p;
  if (script == std::string::npos || at == std::string::npos ||
      page.compare(at + std::strlen(kind) + 3, 4, "null") == 0)
    return p;
  p.count = 0;
  int depth = 0;
  for (std::size_t i = page.find('[', at); i < page.size(); ++i) {
    if (page[i] == '[') ++depth;
    if (page[i] == ']' && --depth == 0) break;
    if (page[i] == ']') {
      // A period ends in its rows.
      ++p.count;
      p.rows += std::strtoull(page.c_str() + page.rfind(',', i) + 1, nullptr, 10);
    }
  }
  return p;
}

// The lines of the day table.
int day_table_rows(const std::string& page) {
  const std::size_t from = page.find("id=\"days\"");
  if (from == std::string::npos) return -1;
  return static_cast<int>(occurrences(page.substr(from, page.find("</table>", from) - from), "<tr><td>"));
}

// Rows that go back and forth between two months: each row a period of every
// kind; as many as asked, more than the page keeps of the months, of the days
// its table shows, or of the days it keeps, which it then sums in a run of
// their own.
replay_s to_and_fro(int rows) {
  replay_s log = day_log(0);
  constexpr std::int64_t kMonth = 31 * 86400;
  for (int k = 0; k < rows; ++k) log.row(kMorning + (k % 2) * kMonth + k, 300, 0.1F);
  return log;
}

TEST(HtmlReport, ThePlotsMeansHoldEveryRowOnceInEachKind) {
  replay_s long_log = day_log(0);
  long_log.rows(kMorning, 500, 86400, 0.1F);  // 12,000 hours: too many to embed
  const struct {
    const char* name;
    replay_s log;
    int hours;
    int days;
    int months;
    int table_days;
  } cases[] = {
      {"two days", day_log(600), 51, 3, 1, 3},
      {"more months than kept", to_and_fro(600), 600, 600, 600, 600},
      {"more days than the table shows", to_and_fro(1100), 1100, 1100, 1100, 1024},
      {"more days than kept", to_and_fro(4200), 4200, 4200, 4200, 1024},
      {"too many hours", long_log, -1, 500, 18, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string page = page_of(c.log);
    const std::uint64_t rows = c.log.items.size() - 4;  // after the two device texts, the timestamp and the interval
    const periods_s hours = plot_periods(page, "hour");
    const periods_s days = plot_periods(page, "day");
    const periods_s months = plot_periods(page, "month");
    EXPECT_EQ(hours.count, c.hours);
    EXPECT_EQ(days.count, c.days);
    EXPECT_EQ(months.count, c.months);
    EXPECT_EQ(day_table_rows(page), c.table_days);
    if (c.hours >= 0) {
      EXPECT_EQ(hours.rows, rows);
    }
    EXPECT_EQ(days.rows, rows);
    EXPECT_EQ(months.rows, rows);
  }
}
