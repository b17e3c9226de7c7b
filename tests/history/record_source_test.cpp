// The library's formats over a log that is no single transcript's
// (klreport_report_records), as the timeline's summary, plot and page use
// them: what it refuses, and what a merged log adds to the summary.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cstring>
#include <string>

namespace klreport_history_test {
namespace {

// Three 60 s rows ending a minute apart, the last with 30 pulses.
void three_rows(void* context, const klreport_records* records, void* user, klreport_result* result) {
  // The rows end at 1797758190, 1797758250 and 1797758310 and hold 20 + 20 + 30 = 70 pulses, the
  // total the summary test looks for. Changing a row here changes that test's expected text.
  for (int i = 0; i < 3; ++i) {
    klreport_row row{};
    row.time = 1797758190 + 60 * i;
    row.pulses = i == 2 ? 30 : 20;
    row.interval = 60;
    row.has_rate = 1;
    row.usv_h = 0.025f;
    row.usv_h_sigma = -1;
    // A caller may leave callbacks it does not need null, so the row callback is checked before
    // each call.
    if (records->row != nullptr) records->row(user, &row);
  }
  // The stop is reported after all three rows were delivered, and only when the source's context
  // is non-null. With a null context the result is left as the library passed it, which the other
  // tests rely on for a complete run.
  if (result != nullptr && context != nullptr) {
    result->code = KLREPORT_ANALYSIS_ERROR;
    result->line = 17;
    std::strcpy(result->message, "stopped here");
  }
}

// Appends, since a report may arrive in several calls, and takes the length given instead of
// looking for a terminator. `user` must point to a std::string that outlives the report call.
void to_string(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

// Everything but the size and the run is zero: a null context, so that three_rows succeeds, and no
// merge fields. The size has to be set, because a source whose size is 0 is refused.
klreport_record_source source_of(klreport_record_run run) {
  klreport_record_source s{};
  s.size = sizeof s;
  s.run = run;
  return s;
}

TEST(RecordSource, RefusesWhatItCannotMake) {
  // The source is held by value, so a null pointer cannot be a case's source itself; `null_source`
  // makes the call below pass nullptr instead.
  struct refusal_s {
    klreport_record_source source;
    bool null_source;
    std::int32_t format;
    const char* message;
  };
  // Each broken source has a single defect, so the message expected can come from that defect
  // alone.
  klreport_record_source no_run = source_of(nullptr);
  klreport_record_source no_size = source_of(three_rows);
  no_size.size = 0;
  const refusal_s cases[] = {
      {source_of(three_rows), true, KLREPORT_SUMMARY, "null source"},
      {no_run, false, KLREPORT_SVG, "null source run"},
      {no_size, false, KLREPORT_HTML, "source size too small"},
      {source_of(three_rows), false, KLREPORT_CSV, "not a format made from a record source"},
      {source_of(three_rows), false, KLREPORT_JSON, "not a format made from a record source"},
  };
  for (const refusal_s& c : cases) {
    klreport_result result{};
    result.size = sizeof result;
    std::string out;
    // A refusal shows in the return value and in the message, and comes before any output: the
    // sink's string must still be empty.
    EXPECT_EQ(klreport_report_records(c.null_source ? nullptr : &c.source, c.format, to_string, &out, &result),
              KLREPORT_BAD_ARGUMENT);
    EXPECT_STREQ(result.message, c.message);
    EXPECT_EQ(out, "");
  }
}

TEST(RecordSource, TheSummaryOfAMergedLogNamesItsReadoutsAndConflicts) {
  // The end time of the second row of three_rows, 1797758190 + 60. Every case passes this array,
  // and conflict_count says whether its one entry counts.
  const std::int64_t conflicts[] = {1797758250};
  struct merged_case_s {
    std::int32_t merged;
    const char* names;
    std::uint32_t readouts;
    std::uint32_t conflict_count;
    const char* lines;  // what follows the counting line
  };
  const merged_case_s cases[] = {
      {0, "", 0, 0, "Result     : 0, complete\n"},
      {0, "a1b2c3d4e5f6", 2, 1, "Result     : 0, complete\n"},  // not read for a log of its own
      {1, "", 0, 0, "Readouts   : 0 merged\nConflicts  : none\nResult     : 0, complete\n"},
      {1, "a1b2c3d4e5f6, 0f9e8d7c6b5a", 2, 0,
       "Readouts   : 2 merged: a1b2c3d4e5f6, 0f9e8d7c6b5a\nConflicts  : none\nResult     : 0, complete\n"},
      {1, "a1b2c3d4e5f6, 0f9e8d7c6b5a", 2, 1,
       "Readouts   : 2 merged: a1b2c3d4e5f6, 0f9e8d7c6b5a\nConflicts  : 1 row, the latest readout's value "
       "shown\nResult     : 0, complete\n"},
  };
  for (const merged_case_s& c : cases) {
    klreport_record_source source = source_of(three_rows);
    source.merged = c.merged;
    source.readouts = c.readouts;
    source.readout_names = c.names;
    source.readout_names_length = std::strlen(c.names);
    source.conflicts = conflicts;
    source.conflict_count = c.conflict_count;
    std::string out;
    ASSERT_EQ(klreport_report_records(&source, KLREPORT_SUMMARY, to_string, &out, nullptr), KLREPORT_OK);
    EXPECT_NE(out.find("Rows       : 3, 3 with a dose rate\nPulses     : 70\n"), std::string::npos) << out;
    // The text after the counting line is compared up to its end, so a missing line, an extra one
    // or another order fails. With merged at 0 the result line must follow at once, even though
    // names and counts are given.
    const std::size_t counting = out.find("Counting   : ");
    ASSERT_NE(counting, std::string::npos) << out;
    EXPECT_EQ(out.substr(out.find('\n', counting) + 1), c.lines);
  }
}

TEST(RecordSource, TheSourcesResultIsTheRunsResult) {
  // Only the address matters: three_rows tests the context for null and does not read the value.
  int stops = 0;
  klreport_record_source source = source_of(three_rows);
  source.context = &stops;  // three_rows then says it stopped at line 17
  for (const std::int32_t format : {KLREPORT_SUMMARY, KLREPORT_SVG, KLREPORT_HTML}) {
    klreport_result result{};
    result.size = sizeof result;
    std::string out;
    EXPECT_EQ(klreport_report_records(&source, format, to_string, &out, &result), KLREPORT_ANALYSIS_ERROR);
    EXPECT_EQ(result.code, KLREPORT_ANALYSIS_ERROR);
    EXPECT_EQ(result.line, 17u);
    EXPECT_STREQ(result.message, "stopped here");
    // A failed run still writes its report, and each of the three formats has to carry the
    // source's message in it.
    EXPECT_NE(out.find("stopped here"), std::string::npos) << format;
  }
}

}  // namespace
}  // namespace klreport_history_test
