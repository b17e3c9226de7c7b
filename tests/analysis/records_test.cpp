// The record walk over the log: each case is a log of a default transcript
// and the formatted-text lines that follow "Valid bytes". Dose rates come
// from the transcript builder's calibration (R / 8192, R / 4096 with the
// second set of 7.09) or, before 6.012, from the built-in table of the
// LND 712.
#include <gtest/gtest.h>
#include <klreport/klreport.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/record_helpers.h"
#include "support/transcript_builder.h"

namespace {

using klreport_test::bad_data_line;
using klreport_test::bytes_t;
using klreport_test::cat;
using klreport_test::cds_line;
using klreport_test::dose_alarm_line;
using klreport_test::error_line;
using klreport_test::log_report;
using klreport_test::oob_line;
using klreport_test::overflow_line;
using klreport_test::pi_line;
using klreport_test::rate_alarm_line;
using klreport_test::repeat;
using klreport_test::row_line;
using klreport_test::stopped_line;
using klreport_test::ts_line;

using lines_t = std::vector<std::string>;

struct walk_case {
  const char* fw;
  bytes_t log;
  lines_t lines;
};

std::string describe(const walk_case& c) {
  std::string s = std::string("firmware ") + c.fw + ", log";
  for (std::size_t i = 0; i < c.log.size() && i < 48; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", c.log[i]);
    s += hex;
  }
  if (c.log.size() > 48) s += " ... (" + std::to_string(c.log.size()) + " bytes)";
  return s;
}

void expect_walks(const std::vector<walk_case>& cases) {
  for (const walk_case& c : cases) {
    SCOPED_TRACE(describe(c));
    EXPECT_EQ(log_report(c.fw, c.log), c.lines);
  }
}

const std::string kT0 = "01.01.1970  00:00:00";
const std::string kUndefined = error_line("parse_prot: protocol interval undefined");

// 6-byte timestamp of 7.001 on: 0xF5 0xED, then seconds .. year in BCD.
bytes_t ts6(std::uint8_t s, std::uint8_t m, std::uint8_t h, std::uint8_t d, std::uint8_t mo, std::uint8_t y) {
  return {0xF5, 0xED, s, m, h, d, mo, y};
}

TEST(RecordWalk, OlderRecordSet) {
  expect_walks({
      // The one row spelt out: 600 pulses in 60 s through the LND 712 table.
      {"5.40",
       {0xF4, 0x02, 0x58},
       {pi_line(60), "01.01.1970  00:01:00      600 pulses in      60s, dH/dt =    5.434570 uSv/h"}},
      {"5.40",
       {0xF0, 0xF1, 0xF2, 0xF3, 0xF4},
       {pi_line(604800), pi_line(86400), pi_line(3600), pi_line(600), pi_line(60)}},
      {"5.40",
       {0xF3, 0x08, 0x01, 0xF4, 0x08, 0x01},
       {pi_line(600), row_line("01.01.1970  00:10:00", 2, 600, "0.000000"), pi_line(60),
        row_line("01.01.1970  00:11:00", 2, 60, "0.013556")}},
      {"5.40",
       {0xF4, 0xFE, 0x34, 0x12, 0x01, 0x02, 0x20, 0x02, 0x58},
       {pi_line(60), ts_line("01.02.2020  12:34:00"), row_line("01.02.2020  12:35:00", 600, 60, "5.434570")}},
      {"5.40", {0xFE, 0x60, 0x12, 0x01, 0x02, 0x20}, {bad_data_line(), ts_line("01.02.2020  01:23:44")}},
      {"5.40", {0xFE, 0x34, 0x12, 0x01, 0x13, 0x20}, {bad_data_line(), ts_line("26.04.1986  12:34:00")}},
      // Out-of-band length little-endian in minutes; printed at its end.
      {"5.40",
       {0xF4, 0xFF, 0x02, 0x00, 0x02, 0x58, 0x02, 0x58},
       {pi_line(60), oob_line("01.01.1970  00:02:00", 120), row_line("01.01.1970  00:02:00", 600, 120, "2.464844"),
        row_line("01.01.1970  00:03:00", 600, 60, "5.434570")}},
      {"5.40", {0xFC, 0xFC}, {overflow_line(), overflow_line()}},
      {"5.40", {0x02, 0x58}, {kUndefined}},
      {"5.40", {0xFF, 0x02, 0x00, 0x02, 0x58}, {oob_line("01.01.1970  00:02:00", 120), kUndefined}},
      {"5.40",
       {0xF4, 0x02, 0x58, 0xFE, 0x01, 0x02},
       {pi_line(60), row_line("01.01.1970  00:01:00", 600, 60, "5.434570"),
        error_line("parse_prot: premature eop (fti 5)")}},
      {"5.40", {0xFF, 0x01}, {error_line("parse_prot: premature eop (oob 5)")}},
      {"5.40", {0xF4, 0x3A}, {pi_line(60), error_line("parse_prot: premature eop (no vn, v = 3A)")}},
      // 5.99 reads as a float just below 5.99: still the older set.
      {"5.99", {0xF4, 0x02, 0x58}, {pi_line(60), row_line("01.01.1970  00:01:00", 600, 60, "5.434570")}},
      {"5.99", {0xF5, 0x0A, 0x02, 0x58}, {error_line("parse_prot: bad 0xF? code: F5")}},
  });
}

TEST(RecordWalk, OlderSetRefusesTheOtherEventCodes) {
  for (const std::uint8_t code : {0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFD}) {
    char message[64];
    std::snprintf(message, sizeof message, "parse_prot: bad 0xF? code: %02X", code);
    expect_walks({{"5.40", {code, 0x00, 0x00}, {error_line(message)}}});
  }
}

TEST(RecordWalk, NewerRecordSet) {
  const bytes_t ts_12_34_56 = ts6(0x56, 0x34, 0x12, 0x01, 0x02, 0x20);
  expect_walks({
      // Pulse words: exponent 1 mantissa 1, the largest word, 960 pulses.
      {"7.09",
       {0xF5, 0x0B, 0x08, 0x01, 0xEF, 0xFF, 0x03, 0xC0},
       {pi_line(60), row_line("01.01.1970  00:01:00", 2, 60, "0.002075"),
        row_line("01.01.1970  00:02:00", 1098974756864ULL, 60, "NaN"),
        row_line("01.01.1970  00:03:00", 960, 60, "1.000000")}},
      // From 7.001 the interval index is the PiNew index itself, 0 stops.
      {"7.09",
       {0xF5, 0x00, 0xF5, 0x0D, 0x08, 0x01, 0xF5, 0x0C, 0x03, 0xC0, 0xF5, 0x00, 0x08, 0x01},
       {stopped_line(), pi_line(10), row_line("01.01.1970  00:00:10", 2, 10, "0.012451"), pi_line(30),
        row_line("01.01.1970  00:00:40", 960, 30, "2.000000"), stopped_line(), kUndefined}},
      {"7.09", {0xF5, 0x0E, 0, 0, 0, 0, 0}, {error_line("parse_prot: unknown event code: 0e")}},
      // Before it, index + 1: 0 is 7 days, 12 is 10 s, 13 is unknown.
      {"6.50",
       {0xF5, 0x00, 0xF5, 0x0C, 0x03, 0xC0, 0xF5, 0x0D},
       {pi_line(604800), pi_line(10), row_line("01.01.1970  00:00:10", 960, 10, "0.750000"),
        error_line("parse_prot: unknown event code: 0d")}},
      {"7.00",
       {0xF5, 0x00, 0xF5, 0xEF, 0x34, 0x12, 0x01, 0x02, 0x20},
       {pi_line(604800), ts_line("01.02.2020  12:34:00")}},
      {"7.001",
       cat({{0xF5, 0x00}, ts6(0x56, 0x34, 0x12, 0x01, 0x02, 0x20)}),
       {stopped_line(), ts_line("01.02.2020  12:34:56")}},
      {"6.00", {0xF5, 0x0A, 0x02, 0x58}, {pi_line(60), row_line("01.01.1970  00:01:00", 600, 60, "5.434570")}},
      {"6.00", {0xF4, 0x02, 0x58}, {error_line("parse_prot: bad 0xF? code: F4")}},

      // Timestamps. The interval survives them.
      {"7.09",
       cat({{0xF5, 0x0B}, ts_12_34_56, {0x03, 0xC0}}),
       {pi_line(60), ts_line("01.02.2020  12:34:56"), row_line("01.02.2020  12:35:56", 960, 60, "1.000000")}},
      {"7.09", ts6(0x59, 0x59, 0x23, 0x31, 0x12, 0x99), {ts_line("31.12.1999  23:59:59")}},
      {"7.09", ts6(0x00, 0x00, 0x00, 0x01, 0x01, 0x69), {ts_line("01.01.2069  00:00:00")}},
      {"7.09", ts6(0x00, 0x00, 0x00, 0x01, 0x01, 0x70), {ts_line(kT0)}},
      {"7.09", ts6(0x00, 0x00, 0x00, 0x31, 0x04, 0x20), {ts_line("01.05.2020  00:00:00")}},
      {"7.09", ts6(0x60, 0x34, 0x12, 0x01, 0x02, 0x20), {bad_data_line(), ts_line("01.02.2020  01:23:44")}},
      {"7.09", ts6(0x56, 0x60, 0x12, 0x01, 0x02, 0x20), {bad_data_line(), ts_line("01.02.2020  01:23:44")}},
      {"7.09", ts6(0x56, 0x34, 0x24, 0x01, 0x02, 0x20), {bad_data_line(), ts_line("01.02.2020  01:23:44")}},
      {"7.09", ts6(0x56, 0x34, 0x12, 0x01, 0x00, 0x20), {bad_data_line(), ts_line("26.04.1986  12:34:56")}},
      {"7.09", ts6(0x56, 0x34, 0x12, 0x01, 0x13, 0x20), {bad_data_line(), ts_line("26.04.1986  12:34:56")}},
      {"7.09", ts6(0x56, 0x34, 0x12, 0x00, 0x02, 0x20), {bad_data_line(), ts_line("26.04.1986  12:34:56")}},
      {"7.09", ts6(0x56, 0x34, 0x12, 0x32, 0x02, 0x20), {bad_data_line(), ts_line("26.04.1986  12:34:56")}},
      {"7.09",
       ts6(0x56, 0x60, 0x12, 0x01, 0x13, 0x20),
       {bad_data_line(), bad_data_line(), ts_line("26.04.1986  01:23:44")}},
      // 5-byte timestamps before 7.001; 0xED is no record there.
      {"6.95", {0xF5, 0xEF, 0x34, 0x12, 0x01, 0x02, 0x20}, {ts_line("01.02.2020  12:34:00")}},
      {"6.95", {0xF5, 0xEF, 0x60, 0x12, 0x01, 0x02, 0x20}, {bad_data_line(), ts_line("01.02.2020  01:23:44")}},
      {"6.95", {0xF5, 0xED, 0, 0, 0, 0, 0}, {error_line("parse_prot: unknown event code: ed")}},

      // Out-of-band intervals of 10 s units, printed at clock + length.
      {"7.09",
       {0xF5, 0x0B, 0x03, 0xC0, 0xF5, 0xEE, 0x03, 0x00, 0x03, 0xC0, 0x03, 0xC0},
       {pi_line(60), row_line("01.01.1970  00:01:00", 960, 60, "1.000000"), oob_line("01.01.1970  00:01:30", 30),
        row_line("01.01.1970  00:01:30", 960, 30, "2.000000"), row_line("01.01.1970  00:02:30", 960, 60, "1.000000")}},
      // A pending length survives interval changes, events and timestamps;
      // a second one replaces it.
      {"7.09",
       cat({{0xF5, 0xEE, 0x03, 0x00, 0xF5, 0x0B, 0xF5, 0xEE, 0x0C, 0x00, 0xF9}, ts_12_34_56, {0x03, 0xC0, 0x03, 0xC0}}),
       {oob_line("01.01.1970  00:00:30", 30), pi_line(60), oob_line("01.01.1970  00:02:00", 120), overflow_line(),
        ts_line("01.02.2020  12:34:56"), row_line("01.02.2020  12:36:56", 960, 120, "0.500000"),
        row_line("01.02.2020  12:37:56", 960, 60, "1.000000")}},
      // Length 0: the pulses go into the next row, which keeps the interval.
      {"7.09",
       {0xF5, 0x0B, 0xF5, 0xEE, 0x00, 0x00, 0x00, 0x05, 0x00, 0x03},
       {pi_line(60), oob_line(kT0, 0), row_line("01.01.1970  00:01:00", 8, 60, "0.008301")}},
      // Carried pulses are not cut to 32 bits: 3 x 2047 x 2^20 + 2.
      {"7.09",
       cat({{0xF5, 0x0B}, repeat({0xF5, 0xEE, 0x00, 0x00, 0xA7, 0xFF}, 3), {0x08, 0x01}}),
       {pi_line(60), oob_line(kT0, 0), oob_line(kT0, 0), oob_line(kT0, 0),
        row_line("01.01.1970  00:01:00", 6439305218ULL, 60, "NaN")}},
      {"7.09", {0xF8, 0x01, 0xF5, 0xEE, 0x03, 0x00, 0x03, 0xC0}, {oob_line("01.01.1970  00:00:30", 30), kUndefined}},
      {"7.09", {0xF8, 0x01, 0xF5, 0xEE, 0x00, 0x00, 0x03, 0xC0}, {oob_line(kT0, 0), kUndefined}},
      {"7.09", cat({ts_12_34_56, {0x03, 0xC0}}), {ts_line("01.02.2020  12:34:56"), kUndefined}},

      // Event flags; 0xFA is the overflow alone before 7.001.
      {"7.09",
       {0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
       {overflow_line(), dose_alarm_line(), overflow_line(), dose_alarm_line(), rate_alarm_line(), overflow_line(),
        rate_alarm_line(), dose_alarm_line(), rate_alarm_line(), overflow_line(), dose_alarm_line(),
        rate_alarm_line()}},
      {"6.95",
       {0xFA, 0xFE, 0xFA, 0xF8, 0x01, 0xF8, 0x01},
       {overflow_line(), dose_alarm_line(), rate_alarm_line(), overflow_line()}},
      {"7.001",
       {0xFA, 0xFE, 0xFA, 0xF8, 0x01, 0xF8, 0x01},
       {dose_alarm_line(), dose_alarm_line(), rate_alarm_line(), dose_alarm_line()}},

      // Diagnostic blocks from 6.9 on: L - 1 bytes skipped, 0 skips 255.
      {"6.95",
       cat({{0xF8, 0x01, 0xF8, 0x02, 0xF0, 0xF8, 0x00}, repeat({0xF0}, 255), {0xF5, 0x0A, 0x03, 0xC0}}),
       {pi_line(60), row_line("01.01.1970  00:01:00", 960, 60, "1.000000")}},
      {"6.50", {0xF8, 0x01, 0, 0, 0, 0, 0}, {error_line("parse_prot: bad 0xF? code: F8")}},
      // Codes 0xF0-0xFE after 0xF5 mean nothing before 6.9.
      {"6.50",
       {0xF5, 0xF0, 0xF5, 0xFE, 0xF5, 0x0A, 0x03, 0xC0},
       {pi_line(60), row_line("01.01.1970  00:01:00", 960, 60, "0.125000")}},
      {"6.50", {0xF5, 0xFF, 0, 0, 0, 0, 0}, {error_line("parse_prot: unknown event code: ff")}},
      {"6.95", {0xF5, 0xF0, 0, 0, 0, 0, 0}, {error_line("parse_prot: unknown event code: f0")}},

      // Calibration-set changes above 7.08: k = code - 0xEA, 0 the first set.
      {"7.09",
       {0xF5, 0x0B, 0x03, 0xC0, 0xF5, 0xEB, 0x03, 0xC0, 0xF5, 0xEA, 0x03, 0xC0},
       {pi_line(60), row_line("01.01.1970  00:01:00", 960, 60, "1.000000"), cds_line(1),
        row_line("01.01.1970  00:02:00", 960, 60, "2.000000"), cds_line(0),
        row_line("01.01.1970  00:03:00", 960, 60, "1.000000")}},
      {"7.09",
       {0xF5, 0x0B, 0xF5, 0xEF, 0xF5, 0xFA, 0xF5, 0xFB, 0xF5, 0xFE, 0xF5, 0xFF, 0x03, 0xC0},
       {pi_line(60), cds_line(5), cds_line(16), cds_line(17), cds_line(20), cds_line(21),
        row_line("01.01.1970  00:01:00", 960, 60, "2.000000")}},
      {"7.09", {0xF5, 0xEC, 0, 0, 0, 0, 0}, {error_line("parse_prot: unknown event code: ec")}},
      {"7.08", {0xF5, 0xEB, 0, 0, 0, 0, 0}, {error_line("parse_prot: unknown event code: eb")}},

      // Records cut off by the end of the log.
      {"7.09",
       {0xF5, 0x0B, 0x03, 0xC0, 0xF8, 0x01, 0x3A},
       {pi_line(60), row_line("01.01.1970  00:01:00", 960, 60, "1.000000"),
        error_line("parse_prot: premature eop (no vn, v = 3A)")}},
      {"7.09",
       {0xF5, 0x0B, 0xF8, 0x01, 0xF8, 0x01, 0xF0},
       {pi_line(60), error_line("parse_prot: premature eop (no vn, v = F0)")}},
      {"7.09",
       {0xF5, 0x0B, 0xF8, 0x01, 0xF8, 0x05, 0x00, 0x00},
       {pi_line(60), error_line("parse_prot: premature eop (diag)")}},
      {"7.09",
       {0xF5, 0x0B, 0xF8, 0x01, 0xF5, 0xEE, 0x01},
       {pi_line(60), error_line("parse_prot: premature eop (oob 6)")}},
      {"7.09",
       {0xF5, 0x0B, 0xF5, 0xED, 0x00, 0x00, 0x00, 0x00, 0x00},
       {pi_line(60), error_line("parse_prot: premature eop (fti6)")}},
      {"6.95", {0xF8, 0x01, 0xF5, 0xEF, 0x00, 0x00, 0x00}, {error_line("parse_prot: premature eop (fti6)")}},
      {"6.50",
       {0xF5, 0x0A, 0x03, 0xC0, 0xF5, 0xEE, 0x01},
       {pi_line(60), row_line("01.01.1970  00:01:00", 960, 60, "0.125000"),
        error_line("parse_prot: premature eop (oob 6)")}},
  });
}

TEST(RecordWalk, NewerSetRefusesFirstBytesWithoutARecord) {
  for (const std::uint8_t code : {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF6, 0xF7}) {
    char message[64];
    std::snprintf(message, sizeof message, "parse_prot: bad 0xF? code: %02X", code);
    expect_walks({{"7.09", {code, 0x0B, 0, 0, 0, 0, 0}, {error_line(message)}}});
  }
}

// Before 6.9 a record that would reach past the log memory (0x700 bytes
// below 6.0055, 0xFF00 after) ends with "eodm", one that ends inside it with
// "premature eop"; from 6.9 on always "premature eop". The filler before
// the tail is a run of records; only the last report line is compared.
struct memory_end_case {
  const char* fw;
  bytes_t lead;    // once, first
  bytes_t filler;  // repeated up to the tail
  bytes_t tail;    // the last bytes of the log
  std::size_t size;
  const char* error;
};

TEST(RecordWalk, RecordsCutByTheEndOfTheLog) {
  const bytes_t skip6 = {0xF5, 0xF0};  // silently skipped below 6.9
  const bytes_t diag = {0xF8, 0x01};   // empty diagnostic block from 6.9
  const memory_end_case cases[] = {
      {"5.40", {}, {0xF4}, {0xFE}, 0x6FF, "parse_prot: eodm (fti 5)"},
      {"5.40", {}, {0xF4}, {0xFF}, 0x6FF, "parse_prot: eodm (oob 5)"},
      {"5.40", {}, {0xF4}, {0xFF, 0x01}, 0x6FF, "parse_prot: premature eop (oob 5)"},
      {"5.40", {}, {0xF4}, {0x3A}, 0x6FF, "parse_prot: premature eop (no vn, v = 3A)"},
      {"6.00", {0xF9}, skip6, {0xF5, 0xEE}, 0x6FF, "parse_prot: eodm (oob 6)"},
      {"6.50", {0xF9}, skip6, {0xF5, 0xEE}, 0xFEFF, "parse_prot: eodm (oob 6)"},
      {"6.50", {}, skip6, {0xF5, 0xEE, 0x01}, 0xFEFF, "parse_prot: premature eop (oob 6)"},
      {"6.90", {0xF9}, diag, {0xF5, 0xEE}, 0xFEFF, "parse_prot: premature eop (oob 6)"},
  };
  for (const memory_end_case& c : cases) {
    const std::size_t run = c.size - c.lead.size() - c.tail.size();
    ASSERT_EQ(run % c.filler.size(), 0U) << c.fw << " " << c.error;
    const bytes_t log = cat({c.lead, repeat(c.filler, run / c.filler.size()), c.tail});
    SCOPED_TRACE(describe({c.fw, log, {}}));
    const lines_t lines = log_report(c.fw, log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), error_line(c.error));
  }
}

// The pre-check of a whole transcript counts the rows that have a dose rate
// and keeps the last interval announced.
TEST(RecordWalk, PreCheckCountsRowsWithADoseRateAndTheLastInterval) {
  struct check_case {
    bytes_t log;
    int result;
    int rows;
    int interval;
  };
  const check_case cases[] = {
      {{0xF5, 0x0B, 0x03, 0xC0, 0xEF, 0xFF, 0x03, 0xC0, 0xF5, 0x08, 0x03, 0xC0}, 0, 3, 600},
      {{0xF5, 0x0B, 0x03, 0xC0, 0xF5, 0xEB, 0x03, 0xC0, 0xF5, 0x00}, 0, 2, 0},
      {{0xF5, 0x0B, 0x03, 0xC0, 0xF5, 0x00, 0x03, 0xC0}, 1, 1, 0},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(describe({"7.09", c.log, {}}));
    klreport_test::transcript_s t;
    t.log = c.log;
    UnmanagedWrap::MyKLNativeWrapper reader;
    EXPECT_EQ(reader.PreCheckReport(t.text()), c.result);
    EXPECT_EQ(reader.GetRowCount(), c.rows);
    EXPECT_EQ(reader.GetInterval(), c.interval);
  }
}

}  // namespace
