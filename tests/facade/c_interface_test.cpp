// The C interface: its arguments, the sink and the result, the record
// callbacks and their struct sizes, and runs refused from inside a callback.
#include <gtest/gtest.h>
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/c_runs.h"
#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::bytes_t;
using klreport_test::cat;
using klreport_test::item_E;
using klreport_test::item_s;
using klreport_test::transcript_s;

// Fill byte for results: a field that still holds it after a run was not written. It is not zero,
// so a zero in a field proves a write.
constexpr unsigned char kGarbage = 0xA5;

std::string transcript_of(const bytes_t& log) {
  transcript_s t;
  t.log = log;
  return t.text();
}

// 100 pulses in 600 s, 100 in 60 s, then an unknown event code: two rows
// and an analysis error.
std::string stops_after_two_rows() {
  // 0xF5 8 sets the interval to 600 s and 0xF5 11 to 60 s, each for the pulse record behind it.
  // 0xF5 0x7F then ends the run, and its code comes back as "7f" in the error message.
  return transcript_of(cat(
      {{0xF5, 8}, klreport_test::pulse_record(0, 100), {0xF5, 11}, klreport_test::pulse_record(0, 100), {0xF5, 0x7F}}));
}

// The size is set after the fill, which would otherwise overwrite it; the library reads it to know
// which fields it may write.
klreport_result garbage_result() {
  klreport_result r;
  std::memset(&r, kGarbage, sizeof r);
  r.size = sizeof r;
  return r;
}

std::string joined(const std::vector<std::string>& deliveries) {
  std::string all;
  for (const std::string& d : deliveries) all += d;
  return all;
}

// A global, because the test passes a null user pointer to the sink. It has to be reset before
// each run that is counted.
std::size_t g_sink_calls = 0;
void count_sink(void* /*user*/, const char* /*text*/, std::size_t /*length*/) { ++g_sink_calls; }

struct bad_argument_case {
  const char* name;
  const char* transcript;
  std::size_t length;
  std::int32_t format;
  std::uint32_t flags;
};

// Lets a failing case print its name instead of the raw bytes of the struct, which GoogleTest
// would show by default.
void PrintTo(const bad_argument_case& c, std::ostream* os) { *os << c.name; }

class CInterfaceBadArgument : public ::testing::TestWithParam<bad_argument_case> {};

TEST_P(CInterfaceBadArgument, IsRefusedWithNothingDelivered) {
  const bad_argument_case& c = GetParam();
  // Starting from garbage makes the zero checks below mean something: rows and line must be set to
  // 0 by the refusal itself, not left over from an empty struct.
  klreport_result result = garbage_result();
  g_sink_calls = 0;
  EXPECT_EQ(klreport_report(c.transcript, c.length, c.format, c.flags, count_sink, nullptr, &result),
            KLREPORT_BAD_ARGUMENT);
  EXPECT_EQ(g_sink_calls, 0U);
  EXPECT_EQ(result.code, KLREPORT_BAD_ARGUMENT);
  EXPECT_EQ(result.rows, 0);
  EXPECT_EQ(result.line, 0U);
  EXPECT_NE(result.message[0], '\0');  // a reason
  // klreport_read takes no format, so the cases whose only fault is the format do not apply to it.
  // The others, marked by KLREPORT_CSV, must be refused there as well, with no callback called.
  if (c.format == KLREPORT_CSV) {
    const klreport_records records = klreport_test::collecting_records();
    std::vector<item_s> items;
    EXPECT_EQ(klreport_read(c.transcript, c.length, c.flags, &records, &items, nullptr), KLREPORT_BAD_ARGUMENT);
    EXPECT_TRUE(items.empty());
  }
}

// The null transcript has length 1 because null with length 0 is accepted as the empty transcript.
// The flags are tried with a low bit and with the highest one, so that a check of the low bits
// alone would not pass.
INSTANTIATE_TEST_SUITE_P(Arguments, CInterfaceBadArgument,
                         ::testing::Values(bad_argument_case{"NullTranscript", nullptr, 1, KLREPORT_CSV, 0},
                                           bad_argument_case{"Flags", "", 0, KLREPORT_CSV, 8},
                                           bad_argument_case{"HighFlag", "", 0, KLREPORT_CSV, 0x80000000U},
                                           bad_argument_case{"FormatGap", "", 0, 2, 0},
                                           bad_argument_case{"FormatNegative", "", 0, -1, 0},
                                           bad_argument_case{"FormatBeyond", "", 0, 99, 0}),
                         [](const ::testing::TestParamInfo<bad_argument_case>& info) { return info.param.name; });

TEST(CInterface, StructsWithoutASizeAreRefused) {
  klreport_result result{};  // size 0
  EXPECT_EQ(klreport_report("", 0, KLREPORT_CSV, 0, nullptr, nullptr, &result), KLREPORT_BAD_ARGUMENT);
  // With size 0 there is no room even for the code, so the caller learns of the refusal from the
  // return value alone.
  EXPECT_EQ(result.code, 0);  // a struct of size 0 holds no field
  klreport_records records{};
  // A struct that is given must state its size. Passing no struct at all, with a null records
  // pointer, is accepted.
  EXPECT_EQ(klreport_read("", 0, 0, &records, nullptr, nullptr), KLREPORT_BAD_ARGUMENT);
}

TEST(CInterface, NullTranscriptOfLengthZeroIsTheEmptyTranscript) {
  for (const std::int32_t format : {KLREPORT_CSV, KLREPORT_TEXT}) {
    // Filled by hand, as the null pointer has to reach klreport_report itself. The run on "" below
    // goes through the helper and gives the deliveries to compare with.
    klreport_test::report_run_s null_run{0, klreport_test::empty_result(), {}};
    null_run.code =
        klreport_report(nullptr, 0, format, 0, klreport_test::collect_delivery, &null_run, &null_run.result);
    const klreport_test::report_run_s empty = klreport_test::report("", format);
    EXPECT_EQ(null_run.code, KLREPORT_ANALYSIS_ERROR);
    EXPECT_EQ(null_run.deliveries, empty.deliveries);
    EXPECT_STREQ(null_run.result.message, "end of dump reached");
  }
  // Transcript, records, user and result may all be null in one call; the return value still tells
  // how the analysis ended.
  EXPECT_EQ(klreport_read(nullptr, 0, 0, nullptr, nullptr, nullptr), KLREPORT_ANALYSIS_ERROR);
}

TEST(CInterface, ANulEndsTheTranscript) {
  const std::string text = stops_after_two_rows();
  // The NUL is made with std::string(1, '\0') because the literal "\0" would append nothing. The
  // text behind it, were it taken in, would be a line of 300 characters, beyond
  // KLREPORT_MAX_LINE_CHARS (122).
  const std::string with_nul = text + std::string(1, '\0') + std::string(300, 'x') + "\r\n";
  for (const std::int32_t format : {KLREPORT_CSV, KLREPORT_TEXT, KLREPORT_PRECHECK}) {
    EXPECT_EQ(klreport_test::report(with_nul, format).deliveries, klreport_test::report(text, format).deliveries);
  }
  EXPECT_EQ(klreport_test::read_items(with_nul).items, klreport_test::read_items(text).items);
  // The length ends it as well: no terminator is read behind it.
  EXPECT_EQ(klreport_test::report(text.substr(0, text.size() - 1), KLREPORT_CSV).result.line,
            klreport_test::report(text, KLREPORT_CSV).result.line - 1);
}

// A run that ends in an analysis error makes two deliveries: the report as far as it got, then the
// error line. Put together they are what ParseReport returns for the same transcript, in CSV and
// in text form.
TEST(CInterface, SinkGetsTheFacadesReportThenTheErrorLine) {
  const std::string text = stops_after_two_rows();
  UnmanagedWrap::MyKLNativeWrapper facade;
  for (const bool formatted : {false, true}) {
    const klreport_test::report_run_s run = klreport_test::report(text, formatted ? KLREPORT_TEXT : KLREPORT_CSV);
    // ASSERT, because deliveries[1] is read next and would lie outside the vector if there were
    // fewer.
    ASSERT_EQ(run.deliveries.size(), 2U);
    EXPECT_EQ(run.deliveries[1], "Error: parse_prot: unknown event code: 7f\r\n");
    EXPECT_EQ(joined(run.deliveries), facade.ParseReport(text, formatted));
    EXPECT_TRUE(run.lengths_agree);
  }
  const klreport_test::report_run_s check = klreport_test::report(text, KLREPORT_PRECHECK);
  // The pre-check delivers the text report, so it is compared with ParseReport(text, true). Its
  // code, rows and interval are those the facade gives after PreCheckReport, which is why the
  // getters are called only after that.
  EXPECT_EQ(joined(check.deliveries), facade.ParseReport(text, true));
  EXPECT_EQ(check.code, facade.PreCheckReport(text));
  EXPECT_EQ(check.result.rows, facade.GetRowCount());
  EXPECT_EQ(check.result.interval, facade.GetInterval());
  EXPECT_EQ(check.result.rows, 2);
  // The interval of the second row, not the 600 s of the first.
  EXPECT_EQ(check.result.interval, 60);

  // Without a sink the run is still made in full and the result filled, which is enough for a
  // caller who wants the counts. The call after it goes without a result too.
  klreport_result quiet = klreport_test::empty_result();
  EXPECT_EQ(klreport_report(text.data(), text.size(), KLREPORT_PRECHECK, 0, nullptr, nullptr, &quiet),
            KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(quiet.rows, 2);
  EXPECT_EQ(klreport_report(text.data(), text.size(), KLREPORT_CSV, 0, nullptr, nullptr, nullptr),
            KLREPORT_ANALYSIS_ERROR);
}

TEST(CInterface, ResultOfAnOlderSizeGetsOnlyItsWholeFields) {
  const std::string text = stops_after_two_rows();
  // Sizes a caller built with an older header could pass, and two that end inside a field. With 3
  // bytes of line in reach, line is left alone; with 8 bytes of message in reach, the message is
  // not cut to fit but left out.
  const struct {
    std::size_t size;
    bool line;
    bool message;
  } sizes[] = {
      {sizeof(std::uint32_t), false, false},
      {offsetof(klreport_result, line), false, false},
      {offsetof(klreport_result, line) + 3, false, false},
      {offsetof(klreport_result, message), true, false},
      {offsetof(klreport_result, message) + 8, true, false},
      {sizeof(klreport_result), true, true},
  };
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.size);
    klreport_result r = garbage_result();
    r.size = static_cast<std::uint32_t>(s.size);
    EXPECT_EQ(klreport_report(text.data(), text.size(), KLREPORT_TEXT, 0, nullptr, nullptr, &r),
              KLREPORT_ANALYSIS_ERROR);
    // The first size holds the size field alone, so here even the code keeps its garbage.
    const bool has_code = s.size > offsetof(klreport_result, code);
    EXPECT_EQ(r.code == KLREPORT_ANALYSIS_ERROR, has_code);
    EXPECT_EQ(r.interval == 60, s.size >= offsetof(klreport_result, line));
    // A line left as garbage is not 0 either, so it is the 0 in cut that tells written fields from
    // untouched ones.
    EXPECT_EQ(r.line != 0 && r.cut == 0, s.line);
    // An unwritten message has no terminator, but strcmp stops at the first byte, where 0xA5
    // differs from 'p', and so does not run past the field.
    EXPECT_EQ(std::strcmp(r.message, "parse_prot: unknown event code: 7f") == 0, s.message);
    if (!s.message) {
      // The cast is needed where char is signed: there the byte 0xA5 would read as -91 and not
      // equal 165.
      EXPECT_EQ(static_cast<unsigned char>(r.message[0]), kGarbage);
    }
  }
}

// The result's message and the delivered error line have different limits. The message is 43 + 76
// + 1 = 120 characters long and arrives whole. With "Error: " in front it makes 127, all that the
// line holds, so the delivery lacks the \r\n that ends shorter error lines.
TEST(CInterface, MessageIsTheAnalysersInFull) {
  transcript_s t;
  t.time = "12:00:00 " + std::string(76, 'x');
  const klreport_test::report_run_s run = klreport_test::report(t.text(), KLREPORT_CSV);
  const std::string expected = "parse_v: output contains additional crap: \"" + std::string(76, 'x') + "\"";
  EXPECT_EQ(run.result.message, expected);
  ASSERT_EQ(run.deliveries.size(), 2U);
  EXPECT_EQ(run.deliveries[1], ("Error: " + expected).substr(0, 127));  // the error line lost its end
}

// Ties the version the library returns to the macros of the header: three numbers joined by
// points, with nothing before or after them.
TEST(CInterface, VersionIsTheHeadersNumbers) {
  EXPECT_EQ(std::string(klreport_version()), std::to_string(KLREPORT_VERSION_MAJOR) + "." +
                                                 std::to_string(KLREPORT_VERSION_MINOR) + "." +
                                                 std::to_string(KLREPORT_VERSION_PATCH));
}

// --- the record callbacks -----------------------------------------------------

TEST(CInterfaceRecords, RowHoldsTheValuesTheReportPrints) {
  // Saying 0xF5 8 three times changes nothing, as each sets 600 s again. It fills the log: 6 bytes
  // and at least one of the pulse record make 7.
  const klreport_test::read_run_s r = klreport_test::read_items(
      transcript_of(cat({{0xF5, 8, 0xF5, 8, 0xF5, 8}, klreport_test::pulse_record(0, 100)})));  // 7 bytes at least
  ASSERT_EQ(r.code, KLREPORT_OK);
  const item_s& row = r.items.back();
  ASSERT_EQ(row.kind, item_E::row);
  // No timestamp comes before the row, so the clock counts from 0 and the row ends at 0 + 600.
  EXPECT_EQ(row.row.time, 600);
  EXPECT_EQ(row.row.pulses, 100U);
  EXPECT_EQ(row.row.interval, 600U);
  EXPECT_EQ(row.row.has_rate, 1);
  // The division in R drops the fraction: 51500 / 600 is 85.83 and gives 85. As 8192 is a power of
  // two, float holds 85 / 8192 exactly and the values can be compared with EXPECT_EQ.
  EXPECT_EQ(row.row.usv_h, 85.0F / 8192.0F);  // R = (512 * 100 + 300) / 600 = 85 through the default item
  EXPECT_EQ(row.row.cds, 0);
  EXPECT_EQ(r.result.rows, 1);
  EXPECT_EQ(r.result.interval, 600);
}

// A set change names any set but 0 by its number; the dose rates come from
// the second set (gain 2) for all of them.
TEST(CInterfaceRecords, RowsCarryTheCalibrationSetInForce) {
  const bytes_t row = klreport_test::pulse_record(0, 100);
  // Four rows with the same pulses and interval, so that their dose rates can differ only through
  // the calibration set chosen in between.
  const klreport_test::read_run_s r = klreport_test::read_items(
      transcript_of(cat({{0xF5, 8}, row, {0xF5, 0xFA}, row, {0xF5, 0xEA}, row, {0xF5, 0xEB}, row})));
  ASSERT_EQ(r.code, KLREPORT_OK);
  std::vector<std::uint32_t> changes;
  std::vector<int> sets;
  std::vector<float> rates;
  for (const item_s& i : r.items) {
    if (i.kind == item_E::cds) changes.push_back(i.value);
    if (i.kind == item_E::row) {
      sets.push_back(i.row.cds);
      rates.push_back(i.row.usv_h);
    }
  }
  // The values are the event codes less 0xEA: 0xFA gives 16, 0xEA gives 0, 0xEB gives 1. A row's
  // cds is not that number: after change 16 the row carries 1.
  EXPECT_EQ(changes, (std::vector<std::uint32_t>{16, 0, 1}));
  EXPECT_EQ(sets, (std::vector<int>{0, 1, 0, 1}));
  // Compared with the first rate rather than with fixed numbers, so the test holds for other
  // calibration data as long as the second set has twice the gain of the first.
  EXPECT_EQ(rates, (std::vector<float>{rates[0], 2 * rates[0], rates[0], 2 * rates[0]}));
}

TEST(CInterfaceRecords, DeviceTextsAreNeverCut) {
  transcript_s t;
  t.hw = std::string(120, 'h');
  const klreport_test::read_run_s r = klreport_test::read_items(t.text());
  // Stays empty if no hardware text is handed on, so a missing callback fails the test just as a
  // cut text does.
  std::string hw;
  for (const item_s& i : r.items) {
    if (i.kind == item_E::device && i.field == KLREPORT_HW_INFO) hw = i.text;
  }
  EXPECT_EQ(hw, t.hw);
}

// The struct keeps all its callbacks filled in and only the size shrinks, so a callback beyond the
// size would be called if the library looked at the pointer alone. The expected items are those of
// a full run, filtered by what lies within the size.
TEST(CInterfaceRecords, OnlyCallbacksWithinTheSizeAreCalled) {
  const std::string text = stops_after_two_rows();
  const std::vector<item_s> all = klreport_test::read_items(text).items;
  klreport_records records = klreport_test::collecting_records();
  // From the smallest: a size that ends 4 bytes into device, one that ends just before row, one
  // that takes in row as the last, and the whole struct.
  for (const std::size_t size : {offsetof(klreport_records, device) + 4, offsetof(klreport_records, row),
                                 offsetof(klreport_records, row) + sizeof records.row, sizeof records}) {
    SCOPED_TRACE(size);
    records.size = static_cast<std::uint32_t>(size);
    std::vector<item_s> items;
    klreport_result result = klreport_test::empty_result();
    EXPECT_EQ(klreport_read(text.data(), text.size(), 0, &records, &items, &result), KLREPORT_ANALYSIS_ERROR);
    std::vector<item_s> expected;
    for (const item_s& i : all) {
      // These three kinds belong to the callbacks placed before row in klreport_records. A
      // callback added there has to be added here too.
      const bool before_row = i.kind == item_E::device || i.kind == item_E::bad_data || i.kind == item_E::valid_bytes;
      const bool inside = size == sizeof records || (before_row && size > offsetof(klreport_records, device) + 4) ||
                          (i.kind == item_E::row && size > offsetof(klreport_records, row));
      if (inside) expected.push_back(i);
    }
    EXPECT_EQ(items, expected);
    EXPECT_EQ(result.rows, 2);  // counted whatever is called
  }
}

TEST(CInterfaceRecords, NullCallbacksAndNullRecordsAreSkipped) {
  const std::string text = stops_after_two_rows();
  klreport_records only_rows{};
  only_rows.size = sizeof only_rows;
  // Only row is set and the other callbacks stay null, although the size covers them. The two rows
  // must arrive with nothing else.
  only_rows.row = klreport_test::collecting_records().row;
  std::vector<item_s> rows;
  EXPECT_EQ(klreport_read(text.data(), text.size(), 0, &only_rows, &rows, nullptr), KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(rows.size(), 2U);
  klreport_result result = klreport_test::empty_result();
  EXPECT_EQ(klreport_read(text.data(), text.size(), 0, nullptr, nullptr, &result), KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(result.rows, 2);
  EXPECT_EQ(result.interval, 60);
}

// --- runs started from inside a callback ------------------------------------

struct nested_s {
  std::string transcript;
  // Four entries for each call of try_every_run: the code klreport_report returns, the one in its
  // result, then those of klreport_read and PreCheckReport.
  std::vector<std::int32_t> codes;  // of the runs tried from inside
  std::string parse;                // what ParseReport returned inside
  std::int32_t precheck_rows = -1;  // the facade's count after the refused pre-check
};

// Tries each entry point from inside a run and records what came back, without checks of its own.
// Called once per delivery or row, it adds four codes each time, while parse and precheck_rows
// keep the values of the last call.
void try_every_run(nested_s& n) {
  klreport_result r = klreport_test::empty_result();
  n.codes.push_back(klreport_report(n.transcript.data(), n.transcript.size(), KLREPORT_CSV, 0, nullptr, nullptr, &r));
  n.codes.push_back(r.code);
  n.codes.push_back(klreport_read(n.transcript.data(), n.transcript.size(), 0, nullptr, nullptr, nullptr));
  UnmanagedWrap::MyKLNativeWrapper facade;
  // A count that no run of this transcript gives, as it has two rows. If it is still there
  // afterwards, the refused pre-check did not store one.
  facade.checkedRowCount = 77;
  const std::string before = UnmanagedWrap::MyKLNativeWrapper::MyStrBuffer = "kept";
  n.parse = facade.ParseReport(n.transcript, false);
  n.codes.push_back(facade.PreCheckReport(n.transcript));
  n.precheck_rows = facade.GetRowCount();
  // A changed buffer is reported through parse, which the sink test expects to be empty, so no
  // further field is needed.
  if (UnmanagedWrap::MyKLNativeWrapper::MyStrBuffer != before) n.parse += "<MyStrBuffer changed>";
}

TEST(CInterfaceNested, RunsFromInsideASinkAreRefused) {
  nested_s n;
  n.transcript = stops_after_two_rows();
  klreport_test::report_run_s outer{0, klreport_test::empty_result(), {}};
  // A lambda without captures converts to the plain function pointer the C interface takes. That
  // is why both objects travel as a pair behind the user pointer.
  const auto sink = [](void* user, const char* text, std::size_t length) {
    auto* run = static_cast<std::pair<nested_s*, klreport_test::report_run_s*>*>(user);
    // The refused runs come before the text is collected: had one of them touched the memory
    // behind text, the deliveries would differ from those of the plain run below.
    try_every_run(*run->first);
    klreport_test::collect_delivery(run->second, text, length);
  };
  std::pair<nested_s*, klreport_test::report_run_s*> user{&n, &outer};
  outer.code = klreport_report(n.transcript.data(), n.transcript.size(), KLREPORT_TEXT, 0, sink, &user, &outer.result);

  // Two deliveries, each with three refused runs (and the result's code).
  EXPECT_EQ(n.codes, std::vector<std::int32_t>(8, KLREPORT_BUSY));
  EXPECT_EQ(n.parse, "");
  EXPECT_EQ(n.precheck_rows, 77);  // the refused facade run changed nothing
  // The outer run went on as if nothing had been tried.
  const klreport_test::report_run_s plain = klreport_test::report(n.transcript, KLREPORT_TEXT);
  EXPECT_EQ(outer.code, plain.code);
  EXPECT_EQ(outer.deliveries, plain.deliveries);
  EXPECT_EQ(outer.result.line, plain.result.line);
  EXPECT_STREQ(outer.result.message, plain.result.message);
}

TEST(CInterfaceNested, RunsFromInsideARecordCallbackAreRefused) {
  nested_s n;
  n.transcript = stops_after_two_rows();
  klreport_records records{};
  records.size = sizeof records;
  // Called once for each of the two rows, so the codes add up to 2 * 4 = 8, as with the two
  // deliveries of the sink.
  records.row = [](void* user, const klreport_row*) { try_every_run(*static_cast<nested_s*>(user)); };
  klreport_result result = klreport_test::empty_result();
  EXPECT_EQ(klreport_read(n.transcript.data(), n.transcript.size(), 0, &records, &n, &result), KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(n.codes, std::vector<std::int32_t>(8, KLREPORT_BUSY));  // two rows, as above
  EXPECT_EQ(result.rows, 2);
  EXPECT_STREQ(result.message, "parse_prot: unknown event code: 7f");
  // Once the run is over, every run is made again.
  EXPECT_EQ(klreport_read(n.transcript.data(), n.transcript.size(), 0, nullptr, nullptr, nullptr),
            KLREPORT_ANALYSIS_ERROR);
  // The facade is tried again as well. It now returns the analysis error instead of KLREPORT_BUSY,
  // so the end of the outer run has released it.
  UnmanagedWrap::MyKLNativeWrapper facade;
  EXPECT_EQ(facade.PreCheckReport(n.transcript), KLREPORT_ANALYSIS_ERROR);
}

// --- runs in a caller's state ----------------------------------------------

bool same_report(const klreport_test::report_run_s& a, const klreport_test::report_run_s& b) {
  // Compares code, deliveries, line, rows, stop and message, but not the interval. One message is
  // turned into a std::string because == on two char arrays would compare their addresses.
  return a.code == b.code && a.deliveries == b.deliveries && a.result.line == b.result.line &&
         a.result.rows == b.result.rows && a.result.stop == b.result.stop &&
         std::string(a.result.message) == b.result.message;
}

// Every format in a state of the caller's gives what the thread's state gives,
// also when the state is reused for another transcript in between.
TEST(CInterfaceState, EveryFormatGivesTheThreadsReport) {
  const klreport_test::owned_state_s own;
  // ASSERT, since each run below would be refused for its null state and the failures would hide
  // the cause.
  ASSERT_NE(own.state, nullptr);
  const std::string other = stops_after_two_rows();
  for (const std::int32_t format :
       {KLREPORT_CSV, KLREPORT_TEXT, KLREPORT_PRECHECK, KLREPORT_SVG, KLREPORT_HTML, KLREPORT_JSON, KLREPORT_SUMMARY}) {
    SCOPED_TRACE(format);
    const std::string transcript = klreport_test::transcript_s{}.text();
    // Its outcome is dropped: this run leaves the state as a failed analysis of another transcript
    // does, and the next one must show no trace of it.
    klreport_test::report_in(own.state, other, format);
    EXPECT_TRUE(same_report(klreport_test::report_in(own.state, transcript, format),
                            klreport_test::report(transcript, format)));
  }
  const klreport_test::read_run_s in_state = klreport_test::read_items_in(own.state, other);
  const klreport_test::read_run_s in_thread = klreport_test::read_items(other);
  EXPECT_EQ(in_state.code, in_thread.code);
  EXPECT_EQ(in_state.items, in_thread.items);
  EXPECT_EQ(in_state.result.rows, in_thread.result.rows);
}

TEST(CInterfaceState, ANullStateIsABadArgument) {
  klreport_result r = klreport_test::empty_result();
  EXPECT_EQ(klreport_report_in(nullptr, "", 0, KLREPORT_CSV, 0, nullptr, nullptr, &r), KLREPORT_BAD_ARGUMENT);
  EXPECT_STREQ(r.message, "null state");
  EXPECT_EQ(klreport_read_in(nullptr, "", 0, 0, nullptr, nullptr, &r), KLREPORT_BAD_ARGUMENT);
  klreport_state_free(nullptr);  // frees nothing
}

// From inside a sink of a run in a state: a run in that state is refused, a
// run in another state, or in the thread's own, is made whole.
TEST(CInterfaceState, OnlyTheStateInARunIsBusy) {
  struct inner_s {
    // The state the outer run is made in, so runs in it must be refused while the sink is active.
    klreport_state* busy;
    // A second state with no run in it. What happens in busy must not keep a run here from being
    // made.
    klreport_state* free;
    std::string transcript;
    std::vector<std::int32_t> busy_codes;
    std::vector<klreport_test::report_run_s> made;
  };
  const klreport_test::owned_state_s outer_state;
  const klreport_test::owned_state_s other_state;
  inner_s in{outer_state.state, other_state.state, stops_after_two_rows(), {}, {}};
  const auto sink = [](void* user, const char*, std::size_t) {
    auto& n = *static_cast<inner_s*>(user);
    n.busy_codes.push_back(klreport_test::report_in(n.busy, n.transcript, KLREPORT_CSV).code);
    n.busy_codes.push_back(klreport_test::read_items_in(n.busy, n.transcript).code);
    n.made.push_back(klreport_test::report_in(n.free, n.transcript, KLREPORT_TEXT));
    // The outer run is in a caller's state, so the thread's own state is idle and this run goes
    // through. In a sink of klreport_report it would be refused.
    n.made.push_back(klreport_test::report(n.transcript, KLREPORT_TEXT));
  };
  EXPECT_EQ(
      klreport_report_in(in.busy, in.transcript.data(), in.transcript.size(), KLREPORT_TEXT, 0, sink, &in, nullptr),
      KLREPORT_ANALYSIS_ERROR);
  // Each delivery adds two codes here and two whole reports to made, which gives four of both.
  EXPECT_EQ(in.busy_codes, std::vector<std::int32_t>(4, KLREPORT_BUSY));  // two deliveries
  const klreport_test::report_run_s alone = klreport_test::report(in.transcript, KLREPORT_TEXT);
  // Checked before the loop, which would pass without comparing anything if made were empty.
  ASSERT_EQ(in.made.size(), 4U);
  for (const klreport_test::report_run_s& r : in.made) EXPECT_TRUE(same_report(r, alone));
}

}  // namespace
