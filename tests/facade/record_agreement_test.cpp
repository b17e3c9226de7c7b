// The record interface agrees with the reports: every bundled example and a
// table of generated transcripts go through klreport_read and through the
// CSV and text reports of klreport_report. Each item of the records, printed
// the plain way (strftime, "%f"), must be the next text of each report, and
// the results must agree.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/c_runs.h"
#include "support/host.h"
#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::bytes_t;
using klreport_test::cat;
using klreport_test::item_E;
using klreport_test::item_s;
using klreport_test::repeat;
using klreport_test::transcript_s;

constexpr std::size_t kScratch = 127;  // a writer's text is cut to this
const std::string kHeader = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char text[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(text, sizeof text, f, ap);
  va_end(ap);
  return text;
}

std::string time_text(std::int64_t ts, bool csv) {
  if (ts < 0 || ts > 32535215999) return csv ? "(ts conversion failed!!);;" : "(ts conversion failed!!)";
  const auto t = static_cast<std::time_t>(ts);
  std::tm parts{};
  klreport_test::c_library_utc(t, &parts);
  char text[32];
  std::strftime(text, sizeof text, csv ? "%d.%m.%Y;%H:%M:%S;" : "%d.%m.%Y  %H:%M:%S ", &parts);
  return text;
}

const char* label(std::int32_t field) {
  static const char* const kLabels[] = {"",
                                        "Dump info  : ",
                                        "Device fw  : ",
                                        "Tube in fw : ",
                                        "Device type: ",
                                        "Flags      : ",
                                        "Device S/N : ",
                                        "Dump date  : ",
                                        "Dump time  : ",
                                        "CPU/HW info: ",
                                        "StatC      : ",
                                        "Tube in cal: "};
  return field >= 0 && field < KLREPORT_DEVICE_FIELDS ? kLabels[field] : "<no such field>";
}

std::string row_text(const klreport_row& r, bool csv) {
  const std::string when = time_text(r.time, csv);
  const auto pulses = static_cast<unsigned long long>(r.pulses);
  const auto rate = static_cast<double>(r.usv_h);
  if (csv) {
    return when + format("%llu;%u;", pulses, r.interval) + (r.has_rate != 0 ? format("%f;\r\n", rate) : "NaN;\r\n");
  }
  return when + format(" %7llu pulses in %7us", pulses, r.interval) +
         (r.has_rate != 0 ? format(", dH/dt = %11.6f uSv/h\r\n", rate) : ", dH/dt = NaN\r\n");
}

// The text a report holds for one item: "" for items it does not show.
std::string log_text(const item_s& i, bool csv) {
  const char* event = csv ? ";;;;;" : "\t\t      ";
  switch (i.kind) {
    case item_E::row: return row_text(i.row, csv);
    case item_E::timestamp: return time_text(i.time, csv) + (csv ? ";;;New timestamp\r\n" : " New timestamp\r\n");
    case item_E::oob:
      return time_text(i.time + i.value, csv) + (csv ? ";;;" : " ") +
             format("OOB protocol interval of %u sec\r\n", i.value);
    case item_E::overflow: return event + std::string("dH/dt overflowed\r\n");
    case item_E::dose_alarm: return event + std::string("H alarm fired\r\n");
    case item_E::rate_alarm: return event + std::string("dH/dt alarm fired\r\n");
    case item_E::cds: return event + format("CDS changed: %u\r\n", i.value);
    case item_E::interval:
      if (csv) return "";
      return std::string(22, ' ') +
             (i.value != 0 ? format("Protocol interval now %u sec\r\n", i.value) : "Protocol has been stopped\r\n");
    default: break;
  }
  return "";
}

std::string item_text(const item_s& i, bool csv) {
  if (csv) return log_text(i, true);
  switch (i.kind) {
    case item_E::device: return (label(i.field) + i.text + "\r\n").substr(0, kScratch);
    case item_E::bad_data: return "Bad data  : \r\n";
    case item_E::valid_bytes: return format("Valid bytes: %u\r\n", i.value);
    default: return log_text(i, false);
  }
}

std::string describe(const item_s& i) {
  return format("kind %d field %d text \"%s\" time %lld value %u row %lld/%llu/%u/%d/%f/%u", static_cast<int>(i.kind),
                i.field, i.text.c_str(), static_cast<long long>(i.time), i.value, static_cast<long long>(i.row.time),
                static_cast<unsigned long long>(i.row.pulses), i.row.interval, i.row.has_rate,
                static_cast<double>(i.row.usv_h), i.row.cds);
}

// Each item's text must stand next in `report`; a report cut at its limit
// ends inside or before an item.
void expect_items_make(const std::string& report, const std::vector<item_s>& items, bool csv, bool cut) {
  std::size_t at = 0;
  if (csv) {
    ASSERT_EQ(report.compare(0, kHeader.size(), kHeader), 0) << "no CSV header";
    at = kHeader.size();
  }
  for (std::size_t n = 0; n < items.size(); ++n) {
    const std::string text = item_text(items[n], csv);
    if (cut && at + text.size() > report.size()) {
      ASSERT_EQ(report.compare(at, std::string::npos, text, 0, report.size() - at), 0) << "item " << n << " at the cut";
      return;
    }
    ASSERT_EQ(report.compare(at, text.size(), text), 0)
        << "item " << n << ": " << describe(items[n]) << "\n  expected \"" << text << "\"\n  report   \""
        << report.substr(at, text.size() + 20) << "\"";
    at += text.size();
  }
  EXPECT_EQ(at, report.size()) << "report text after the last item: \"" << report.substr(at, 200) << "\"";
}

void expect_agreement(const std::string& transcript) {
  const klreport_test::read_run_s read = klreport_test::read_items(transcript);
  for (const std::int32_t format : {KLREPORT_CSV, KLREPORT_TEXT}) {
    SCOPED_TRACE(format == KLREPORT_CSV ? "CSV" : "text");
    const bool csv = format == KLREPORT_CSV;
    const klreport_test::report_run_s run = klreport_test::report(transcript, format);
    EXPECT_EQ(run.code, read.code);
    EXPECT_TRUE(run.lengths_agree);
    EXPECT_EQ(run.result.line, read.result.line);
    EXPECT_STREQ(run.result.message, read.result.message);
    EXPECT_EQ(run.result.rows, read.result.rows);
    EXPECT_EQ(run.result.interval, csv ? 0 : read.result.interval);
    EXPECT_EQ(read.result.cut, 0);
    EXPECT_EQ(read.result.cut_line, 0U);
    if (run.code == KLREPORT_ROW_OVERFLOW || run.code == KLREPORT_COL_OVERFLOW) {
      EXPECT_TRUE(read.items.empty());
      ASSERT_EQ(run.deliveries.size(), 1U);
      EXPECT_EQ(run.deliveries[0], std::string(run.result.message) + "\r\n");
      continue;
    }
    ASSERT_EQ(run.deliveries.size(), run.code == KLREPORT_OK ? 1U : 2U);
    const bool cut = run.deliveries[0].size() == KLREPORT_MAX_REPORT_CHARS;
    EXPECT_EQ(run.result.cut, cut ? 1 : 0);
    EXPECT_EQ(run.result.cut_line != 0, cut);
    expect_items_make(run.deliveries[0], read.items, csv, cut);
    if (run.code == KLREPORT_ANALYSIS_ERROR) {
      EXPECT_EQ(run.deliveries[1], ("Error: " + std::string(run.result.message) + "\r\n").substr(0, kScratch));
    }
  }
  // The pre-check counts of the text run are the record run's.
  const klreport_test::report_run_s check = klreport_test::report(transcript, KLREPORT_PRECHECK);
  EXPECT_EQ(check.result.rows, read.result.rows);
  EXPECT_EQ(check.result.interval, read.result.interval);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RecordAgreement, BundledExamples) {
  for (const char* name : {"fw540-dumpline5", "fw650-dumpline6", "fw709-two-sets"}) {
    SCOPED_TRACE(name);
    const std::string transcript = read_file(std::string(KLREPORT_SOURCE_DIR) + "/examples/" + name + ".txt");
    expect_agreement(transcript);
    EXPECT_GT(klreport_test::read_items(transcript).items.size(), 100U);
  }
}

bytes_t pulses(std::uint32_t exponent, std::uint32_t mantissa) {
  return klreport_test::pulse_record(exponent, mantissa);
}

// Every record kind of firmware 7.09: intervals (stopped too), 6-byte
// timestamps (one with an impossible time and date), out-of-band intervals
// (one of length 0), alarm and overflow flags, diagnostic blocks, set
// changes, and pulse counts over the exponent range.
bytes_t newer7_log() {
  return cat({{0xF5, 8},
              pulses(0, 100),
              {0xF5, 0xED, 0x30, 0x59, 0x23, 0x31, 0x12, 0x99},
              pulses(3, 2000),
              {0xF5, 0xEE, 0x06, 0x00},
              pulses(10, 1),
              {0xF5, 0xEE, 0x00, 0x00},
              pulses(0, 7),
              pulses(0, 9),
              {0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
              {0xF5, 0xEB},
              pulses(5, 300),
              {0xF8, 0x04, 0x01, 0x02, 0x03},
              {0xF5, 0xEA},
              pulses(31, 2047),
              {0xF5, 0xED, 0x99, 0x99, 0x99, 0x00, 0x13, 0x26},
              {0xF5, 0x00},
              {0xF5, 13},
              pulses(0, 0),
              pulses(20, 1000)});
}

transcript_s with_log(const char* fw, const bytes_t& log) {
  transcript_s t;
  t.fw = fw;
  t.log = log;
  return t;
}

// A first calibration set whose one item ends at rate 1000: higher rates
// have no dose rate. The second set converts every rate.
std::vector<std::string> short_first_set(const std::string& adjust) {
  return {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 " + adjust, klreport_test::cdi_line(1000, 0, 0x2000, 1),
          "00 00 01 00 00", klreport_test::cdi_line(0xFFFFFFFFU, 0, 0x2000, 2)};
}

// The 1-based transcript line of the dump that holds log byte `byte`.
std::uint32_t dump_line(const transcript_s& t, std::size_t byte) {
  const std::vector<std::string> lines = t.lines();
  std::size_t header = 0;
  while (lines[header] != "KORVA-LINTE Protokoll") ++header;
  const std::size_t first = header + 2;  // 1-based, the line after the header
  if (klreport_test::fw_number(t.fw) < 6.0055) return static_cast<std::uint32_t>(first + 1 + (0x100 + byte) / 16);
  return static_cast<std::uint32_t>(first + byte / 32);
}

std::uint32_t line_count(const std::string& transcript) {
  std::uint32_t n = 0;
  for (const char c : transcript) n += c == '\n' ? 1 : 0;
  return n;
}

struct generated_case {
  const char* name;
  std::string transcript;
  std::int32_t code;
  std::uint32_t line;  // where the run stopped
};

void PrintTo(const generated_case& c, std::ostream* os) { *os << c.name; }

// 64 bytes of well-formed records, two dump lines of 32 bytes.
bytes_t two_lines_of_rows() { return cat({{0xF5, 8}, repeat(pulses(0, 3), 31)}); }

std::vector<generated_case> generated_cases() {
  std::vector<generated_case> cases;
  const auto add = [&cases](const char* name, const transcript_s& t) {
    cases.push_back({name, t.text(), KLREPORT_OK, 0});
  };
  const auto add_stop = [&cases](const char* name, const std::string& text, std::uint32_t line) {
    cases.push_back({name, text, KLREPORT_ANALYSIS_ERROR, line});
  };

  add("Newer7EveryRecord", with_log("7.09", newer7_log()));
  transcript_s nan_rows = with_log("7.09", newer7_log());
  nan_rows.calibration = short_first_set("00");
  add("RowsWithoutDoseRate", nan_rows);
  transcript_s negative = with_log("7.09", newer7_log());
  negative.calibration = short_first_set("FF");  // adjust -127: rates below zero
  add("RatesBelowZero", negative);
  add("Newer69", with_log("6.95", cat({{0xF5, 7}, pulses(0, 50), {0xFA, 0xFC, 0xF8, 0x02, 0x00}, pulses(2, 80)})));
  add("Newer6", with_log("6.50", cat({{0xF5, 8, 0xF5, 0xEF, 0x00, 0x12, 0x01, 0x02, 0x20},
                                      pulses(1, 10),
                                      {0xF5, 0xEE, 0x02, 0x00, 0xF9},
                                      pulses(0, 1)})));
  transcript_s older = with_log("5.30", cat({{0xF3},
                                             pulses(0, 100),
                                             {0xFE, 0x00, 0x12, 0x01, 0x02, 0x95},
                                             {0xFF, 0x02, 0x00},
                                             pulses(4, 5),
                                             {0xFC, 0xF4},
                                             pulses(0, 600),
                                             {0xFE, 0x61, 0x25, 0x32, 0x13, 0x95}}));
  older.memory5.serial = 1234;  // below the range of real serial numbers
  older.memory5.flag1 = 0x12;
  older.memory5.flag2 = 0x5A;
  add("OlderDumpline5BadFlagsAndSerial", older);
  add("LetterForm", with_log("2.0a", cat({{0xF4}, pulses(0, 60), pulses(1, 60)})));
  add("BuiltInTable", with_log("6.00", cat({{0xF5, 10}, pulses(0, 500), pulses(6, 500)})));
  add("CalibrationB", with_log("6.030", cat({{0xF5, 8}, pulses(0, 500)})));
  for (const char* suffix : {"", "C", "CA", "XZ", "XZ5", "nb7"}) {
    transcript_s t = with_log("7.09", cat({{0xF5, 8}, pulses(0, 1)}));
    t.suffix = suffix;
    add("Suffix", t);
  }
  transcript_s long_lines = with_log("7.09", cat({{0xF5, 8}, pulses(0, 1)}));
  long_lines.hw = std::string(120, 'h');
  long_lines.status = std::string(113, 's');
  add("DeviceLinesCutInTheScratchLine", long_lines);
  cases.push_back({"NoVersion", "b\r\nKORVA-LINTE Protokoll\r\n" + klreport_test::join(klreport_test::dumpline5({})),
                   KLREPORT_OK, 0});
  // The largest log of data rows and of events: the text and CSV reports of
  // 65535 bytes of 0xFF (three events each) pass their limit and are cut.
  add("LargestLogOfRows", with_log("7.09", cat({{0xF5, 8}, repeat(cat({pulses(1, 7), pulses(9, 1500)}), 16383)})));
  add("ReportsCut", with_log("7.09", bytes_t(65535, 0xFF)));

  // Runs that stop, and the line they stop at.
  transcript_s crap = with_log("7.09", {});
  crap.time = "12:00:00 " + std::string(76, 'x');  // an error line of 129 characters
  add_stop("LongMessage", crap.text(), 2);
  transcript_s cal = with_log("7.09", {});
  cal.calibration = {"KORVA-LINTE SoftCal ungueltig"};
  add_stop("CalibrationInvalid", cal.text(), 8);
  const transcript_s rows = with_log("7.09", cat({two_lines_of_rows(), repeat(pulses(0, 1), 40)}));
  std::string checksum = rows.text();
  checksum[checksum.size() - 3] ^= 1;  // the checksum of the last dump line
  add_stop("ChecksumError", checksum, line_count(checksum));
  const transcript_s premature = with_log("7.09", cat({two_lines_of_rows(), {0xF9, 0xF5}}));
  add_stop("PrematureEnd", premature.text(), dump_line(premature, 65));
  const transcript_s undefined = with_log("7.09", cat({{0xF9}, pulses(0, 1)}));
  add_stop("UndefinedInterval", undefined.text(), dump_line(undefined, 1));
  const transcript_s unknown = with_log("7.09", cat({two_lines_of_rows(), two_lines_of_rows(), {0xF9, 0xF5, 0x7F}}));
  add_stop("UnknownEventCode", unknown.text(), dump_line(unknown, 129));
  const transcript_s older_code = with_log("5.30", cat({{0xF3}, repeat(pulses(0, 4), 20), {0xF5}}));
  add_stop("OlderBadCodeInDumpline5", older_code.text(), dump_line(older_code, 41));
  const std::string full = with_log("7.09", repeat(pulses(0, 1), 100)).text();
  const std::string cut = full.substr(0, full.size() - 80);  // its last line has no LF
  add_stop("EndOfDump", cut, line_count(cut));
  add_stop("Empty", "", 0);
  cases.push_back(
      {"RowOverflow", std::string(KLREPORT_MAX_LINES + 1, '\n'), KLREPORT_ROW_OVERFLOW, KLREPORT_MAX_LINES + 1});
  cases.push_back(
      {"ColOverflow", "v\r\n\r\n" + std::string(KLREPORT_MAX_LINE_CHARS + 1, 'x') + "\r\n", KLREPORT_COL_OVERFLOW, 3});
  return cases;
}

class RecordAgreementGenerated : public ::testing::TestWithParam<generated_case> {};

TEST_P(RecordAgreementGenerated, RecordsAreTheReportsItems) {
  const generated_case& c = GetParam();
  expect_agreement(c.transcript);
  const klreport_test::read_run_s read = klreport_test::read_items(c.transcript);
  EXPECT_EQ(read.code, c.code) << read.result.message;
  EXPECT_EQ(read.result.line, c.line);
  EXPECT_EQ(read.result.message[0] == '\0', c.code == KLREPORT_OK);
}

// The index of the first item whose text `report` holds only in part or not
// at all; items.size() when it holds them all.
std::size_t item_at_cut(const std::string& report, const std::vector<item_s>& items, bool csv) {
  std::size_t at = csv ? kHeader.size() : 0;
  for (std::size_t n = 0; n < items.size(); ++n) {
    const std::size_t size = item_text(items[n], csv).size();
    if (size != 0 && at + size > report.size()) return n;
    at += size;
  }
  return items.size();
}

bool is_log_item(const item_s& i) {
  return i.kind != item_E::device && i.kind != item_E::bad_data && i.kind != item_E::valid_bytes &&
         i.kind != item_E::anomaly;  // no record of its own: a remark on the row after it
}

// A log of an interval record, `events` bytes 0xFF (three events each),
// then rows of two bytes to the end of the largest log; the events bring the
// report near its limit, and a row crosses it.
transcript_s events_then_rows(std::size_t events) {
  bytes_t log = {0xF5, 8};
  log.insert(log.end(), events, 0xFF);
  while (log.size() < 65535) log.insert(log.end(), {0x00, 0x64});
  return with_log("7.09", log);
}

// A cut report lacks its log from the dump line that holds the first byte of
// the record whose item did not fit whole.
TEST(CutLine, IsTheDumpLineOfTheRecordWhoseTextDidNotFit) {
  struct cut_case {
    const char* name;
    std::int32_t format;
    transcript_s t;
    std::size_t events;  // bytes 0xFF after the interval record; the rest: rows
  };
  const cut_case cases[] = {
      {"events, CSV", KLREPORT_CSV, events_then_rows(65533), 65533},
      {"events, text", KLREPORT_TEXT, events_then_rows(65533), 65533},
      {"rows, CSV", KLREPORT_CSV, events_then_rows(62001), 62001},
      {"rows, text", KLREPORT_TEXT, events_then_rows(50001), 50001},
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string transcript = c.t.text();
    const std::vector<item_s> items = klreport_test::read_items(transcript).items;
    const klreport_test::report_run_s run = klreport_test::report(transcript, c.format);
    ASSERT_EQ(run.result.cut, 1);
    const std::size_t n = item_at_cut(run.deliveries[0], items, c.format == KLREPORT_CSV);
    ASSERT_LT(n, items.size());
    std::size_t k = 0;  // log items before the cut one; the first is the interval record's
    for (std::size_t i = 0; i < n; ++i) k += is_log_item(items[i]) ? 1 : 0;
    ASSERT_GE(k, 1U);
    const std::size_t events = 3 * c.events;
    const std::size_t byte = k <= events ? 2 + (k - 1) / 3 : 2 + c.events + 2 * (k - 1 - events);
    EXPECT_EQ(items[n].kind == item_E::row, k > events);
    EXPECT_EQ(run.result.cut_line, dump_line(c.t, byte));
  }
}

INSTANTIATE_TEST_SUITE_P(Transcripts, RecordAgreementGenerated, ::testing::ValuesIn(generated_cases()),
                         [](const ::testing::TestParamInfo<generated_case>& info) {
                           return std::string(info.param.name) + std::to_string(info.index);
                         });

}  // namespace
