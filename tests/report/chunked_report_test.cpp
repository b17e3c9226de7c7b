// A report taken in chunks (KLREPORT_CHUNKED) against the same report taken
// in one delivery: the chunks joined are the report byte for byte, cut at the
// same character, with the same result, and no chunk is larger than the
// 64 KiB window of the report buffer they come from.
#include <gtest/gtest.h>
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "driver/Unmanaged.h"
#include "report/output.h"
#include "support/c_report.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::transcript_s;

// Every delivery of a run, in order.
struct deliveries_s {
  std::vector<std::string> texts;
  bool terminated = true;  // every delivery had its NUL right behind its length
};

void collect(void* user, const char* text, std::size_t length) {
  auto* d = static_cast<deliveries_s*>(user);
  d->texts.emplace_back(text, length);
  if (text[length] != '\0') d->terminated = false;
}

struct chunked_run_s {
  std::int32_t code;
  deliveries_s deliveries;
  klreport_result result;
};

chunked_run_s chunked_report(const std::string& transcript, std::int32_t format, std::uint32_t flags) {
  chunked_run_s run{};
  run.result.size = sizeof run.result;
  run.code = klreport_report(transcript.data(), transcript.size(), format, flags | KLREPORT_CHUNKED, collect,
                             &run.deliveries, &run.result);
  return run;
}

std::string example(const char* name) {
  std::ifstream f(std::string(KLREPORT_SOURCE_DIR) + "/examples/" + name + ".txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The largest log of firmware 7.09: 65535 bytes of rows over the whole range
// of pulse counts, an overflow and two alarms every 50 records.
transcript_s maximal_log() {
  transcript_s t;
  t.log = {0xF5, 8};  // a logging interval of 600 s
  for (std::uint32_t i = 0; t.log.size() + 2 <= 65535; ++i) {
    if (i % 50 == 0) {
      t.log.push_back(0xFF);
      continue;
    }
    const std::vector<std::uint8_t> r = klreport_test::pulse_record(i % 12, i * 37);
    t.log.insert(t.log.end(), r.begin(), r.end());
  }
  if (t.log.size() < 65535) t.log.push_back(0xFF);
  return t;
}

// A log of three rows.
std::string small_log() {
  transcript_s t;
  t.log = {0xF5, 8, 0x00, 0x64, 0x08, 0x64, 0x10, 0x64};
  return t.text();
}

// The maximal log with one character of a dump line near its end changed:
// its checksum fails.
std::string garbled_near_the_end() {
  std::vector<std::string> lines = maximal_log().lines();
  std::string& line = lines[lines.size() - 10];
  line[10] = line[10] == '0' ? '1' : '0';
  return klreport_test::join(lines);
}

// 62001 overflows and alarms fill most of the buffer; the rows after them
// reach the limit inside a row, in the CSV and in the text report.
std::string cut_in_the_rows() {
  transcript_s t;
  t.log = {0xF5, 8};
  t.log.insert(t.log.end(), 62001, 0xFF);
  while (t.log.size() < 65535) t.log.insert(t.log.end(), {0x00, 0x64});
  return t.text();
}

struct chunk_case {
  const char* name;
  std::string (*transcript)();
  std::uint32_t flags;
  // What the fixture must give, so that the case tests what it is named for.
  std::int32_t code;
  bool cut;
  std::size_t least_report;  // characters the CSV report has at least
};

void PrintTo(const chunk_case& c, std::ostream* os) { *os << c.name; }

const chunk_case kCases[] = {
    {"Fw540Dumpline5", [] { return example("fw540-dumpline5"); }, 0, KLREPORT_OK, false, 0},
    {"Fw650Dumpline6", [] { return example("fw650-dumpline6"); }, 0, KLREPORT_OK, false, 0},
    {"Fw709TwoSets", [] { return example("fw709-two-sets"); }, 0, KLREPORT_OK, false, 0},
    {"Empty", [] { return std::string(); }, 0, KLREPORT_ANALYSIS_ERROR, false, 0},
    {"Small", small_log, 0, KLREPORT_OK, false, 0},
    {"Maximal", [] { return maximal_log().text(); }, 0, KLREPORT_OK, false, 1000000},
    {"CutAtTheLimit", cut_in_the_rows, 0, KLREPORT_OK, true, KLREPORT_MAX_REPORT_CHARS},
    {"ErrorAfterTheSalvagedLog", garbled_near_the_end, KLREPORT_SALVAGE, KLREPORT_ANALYSIS_ERROR, false, 1000000},
    {"ErrorBeforeTheLog", garbled_near_the_end, 0, KLREPORT_ANALYSIS_ERROR, false, 0},
    {"RowOverflow", [] { return std::string(2486, '\n'); }, 0, KLREPORT_ROW_OVERFLOW, false, 0},
    {"ColOverflow", [] { return std::string(123, 'x') + "\r\n"; }, 0, KLREPORT_COL_OVERFLOW, false, 0},
};

struct format_case {
  const char* name;
  std::int32_t format;
};
void PrintTo(const format_case& c, std::ostream* os) { *os << c.name; }
const format_case kFormats[] = {{"Csv", KLREPORT_CSV}, {"Text", KLREPORT_TEXT}, {"PreCheck", KLREPORT_PRECHECK}};

class ChunkedReport : public ::testing::TestWithParam<std::tuple<chunk_case, format_case>> {};

TEST_P(ChunkedReport, JoinedChunksAreTheSingleDelivery) {
  const chunk_case& c = std::get<0>(GetParam());
  const std::int32_t format = std::get<1>(GetParam()).format;
  const std::string transcript = c.transcript();
  const klreport_test::c_report_s whole = klreport_test::c_report(transcript, format, c.flags);
  ASSERT_EQ(whole.code, c.code);
  ASSERT_EQ(whole.result.cut, c.cut ? 1 : 0);
  if (format == KLREPORT_CSV) {
    ASSERT_GE(whole.text.size(), c.least_report);
  }

  const chunked_run_s chunked = chunked_report(transcript, format, c.flags);
  EXPECT_EQ(chunked.code, whole.code);
  EXPECT_EQ(std::memcmp(&chunked.result, &whole.result, sizeof whole.result), 0);
  EXPECT_EQ(chunked.result.cut_line, whole.result.cut_line);
  EXPECT_STREQ(chunked.result.message, whole.result.message);

  const std::vector<std::string>& texts = chunked.deliveries.texts;
  std::string joined;
  for (const std::string& t : texts) joined += t;
  ASSERT_EQ(joined.size(), whole.text.size());
  EXPECT_TRUE(joined == whole.text) << "the chunks differ from the report";
  EXPECT_TRUE(chunked.deliveries.terminated);

  // An error line or an overflow message is a delivery of its own, the last.
  const bool error_line = whole.code == KLREPORT_ANALYSIS_ERROR;
  const bool overflow = whole.code == KLREPORT_ROW_OVERFLOW || whole.code == KLREPORT_COL_OVERFLOW;
  ASSERT_FALSE(texts.empty());
  if (error_line) {
    EXPECT_EQ(texts.back().rfind("Error: ", 0), 0U) << texts.back();
  }
  if (overflow) {
    EXPECT_EQ(texts.size(), 1U);
  }
  const std::size_t report_chunks = texts.size() - (error_line ? 1 : 0);
  std::size_t report_size = 0;
  for (std::size_t i = 0; i < report_chunks; ++i) {
    EXPECT_GT(texts[i].size(), 0U) << "chunk " << i;
    EXPECT_LE(texts[i].size(), static_cast<std::size_t>(KLREPORT_REPORT_CHUNK_CHARS)) << "chunk " << i;
    report_size += texts[i].size();
  }
  // A chunk ends less than a line short of the window: a large report comes
  // in as many chunks as 64 KiB less a line divides it into, not in one.
  if (!overflow) {
    EXPECT_LE(report_chunks, report_size / (KLREPORT_REPORT_CHUNK_CHARS - 128) + 1);
  }
  if (report_size > static_cast<std::size_t>(KLREPORT_REPORT_CHUNK_CHARS)) {
    EXPECT_GT(report_chunks, 1U);
  }
}

INSTANTIATE_TEST_SUITE_P(Transcripts, ChunkedReport,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kFormats)),
                         [](const ::testing::TestParamInfo<ChunkedReport::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A chunked run leaves nothing that changes the next run in the same state:
// the facade, the single delivery and another chunked run give what they give
// on their own.
TEST(ChunkedReportState, RunsAfterAChunkedRunAreUnchanged) {
  const std::string cut = cut_in_the_rows();
  const std::string small = small_log();
  const klreport_test::c_report_s cut_whole = klreport_test::c_report(cut, KLREPORT_CSV, 0);
  const klreport_test::c_report_s small_whole = klreport_test::c_report(small, KLREPORT_TEXT, 0);

  (void)chunked_report(cut, KLREPORT_CSV, 0);
  UnmanagedWrap::MyKLNativeWrapper w;
  EXPECT_TRUE(w.ParseReport(cut, false) == cut_whole.text);
  (void)chunked_report(cut, KLREPORT_CSV, 0);
  EXPECT_TRUE(klreport_test::c_report(small, KLREPORT_TEXT, 0).text == small_whole.text);
  (void)chunked_report(cut, KLREPORT_CSV, 0);
  EXPECT_TRUE(klreport_test::c_report(cut, KLREPORT_CSV, 0).text == cut_whole.text);
  const chunked_run_s again = chunked_report(small, KLREPORT_TEXT, 0);
  std::string joined;
  for (const std::string& text : again.deliveries.texts) joined += text;
  EXPECT_EQ(joined, small_whole.text);
}

// A report in chunks is written into the first 64 KiB of the buffer and its
// terminator, and nowhere else: the rest of the 4 MiB is never touched, so
// it costs a process no page.
std::int32_t ignore_chunk(klreport::run_state& /*s*/, const char* /*text*/) { return 0; }

TEST(ChunkedReportState, TouchesOnlyTheWindowOfTheBuffer) {
  const std::string transcript = cut_in_the_rows();
  const auto s = std::make_unique<klreport::run_state>();
  constexpr std::size_t kWindow = klreport::kReportChunkCapacity + 1;
  for (const std::int32_t type : {klreport::kReportCsv, klreport::kReportText}) {
    std::memset(s->cTmpOutArr + kWindow, '#', klreport::kReportCapacity - kWindow);
    klreport::Unmanaged driver(*s);
    EXPECT_EQ(driver.NativeParseReport(transcript.data(), transcript.size(), ignore_chunk, type, false, true), 0);
    EXPECT_TRUE(driver.GetumReportCut());
    const char* rest = s->cTmpOutArr + kWindow;
    const std::size_t untouched = static_cast<std::size_t>(
        std::find_if(rest, rest + (klreport::kReportCapacity - kWindow), [](char c) { return c != '#'; }) - rest);
    EXPECT_EQ(untouched, klreport::kReportCapacity - kWindow) << "report type " << type;
  }
}

// The buffer's appends in chunks against the same appends into the whole
// buffer, for texts of one length each, up to past the cut: the chunks meet
// the report's limit at every offset a text of that length can.
struct append_length_case {
  const char* name;
  std::size_t length;
};

void PrintTo(const append_length_case& c, std::ostream* os) { *os << c.name; }

class ChunkedAppends : public ::testing::TestWithParam<append_length_case> {};

std::string g_chunks;  // what the chunked state delivered

std::int32_t keep_chunk(klreport::run_state& s, const char* text) {
  const std::size_t length = std::strlen(text);
  EXPECT_LE(length, klreport::kReportChunkCapacity);
  EXPECT_EQ(text, s.cTmpOutArr);
  g_chunks.append(text, length);
  return 0;
}

std::string appended(klreport::run_state& s, bool chunked, const std::string& text) {
  g_chunks.clear();
  s.UsedCallback = keep_chunk;
  klreport::begin_report(s, chunked);
  // Twice the report's limit: the cut comes in the first half.
  for (std::size_t total = 0; total < 2 * klreport::kReportCapacity; total += text.size() + 1) {
    if (text.size() < klreport::kScratchCapacity) {
      klreport::append_output(s, text.c_str(), text.size());
    } else {
      klreport::AddToOutput(s, text.c_str());
    }
  }
  EXPECT_TRUE(klreport::report_full(s));
  if (!chunked) return std::string(s.cTmpOutArr);
  klreport::deliver_chunk(s);
  return g_chunks;
}

TEST_P(ChunkedAppends, MeetTheLimitAtTheSameCharacter) {
  const std::size_t n = GetParam().length;
  std::string text(n, ' ');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  const auto s = std::make_unique<klreport::run_state>();
  const std::string whole = appended(*s, false, text);
  const std::string chunks = appended(*s, true, text);
  ASSERT_EQ(whole.size(), klreport::kReportCapacity - 1);
  ASSERT_EQ(chunks.size(), whole.size());
  EXPECT_TRUE(chunks == whole);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ChunkedAppends,
                         ::testing::Values(append_length_case{"One", 1}, append_length_case{"Row", 39},
                                           append_length_case{"TextRow", 77}, append_length_case{"Longest", 127},
                                           append_length_case{"Overlong", 200}),
                         [](const ::testing::TestParamInfo<append_length_case>& info) { return info.param.name; });

}  // namespace
