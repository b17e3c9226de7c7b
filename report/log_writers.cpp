// Log entries: data rows, events and interval changes, as CSV or text lines.
// A data row is assembled from two calls: out_pulses starts the line and the
// out_dr that always follows it adds the dose rate and the line end.
#include <cstring>

#include "report/decimal.h"
#include "report/time_text.h"
#include "report/writers.h"

namespace klreport {
namespace {

bool csv_report(const run_state& s) { return s.TmpOutReportType == kReportCsv; }

void event(run_state& s, const char* csv, const char* text) { AddToOutput(s, csv_report(s) ? csv : text); }

}  // namespace

void out_dr_ov(run_state& s) { event(s, ";;;;;dH/dt overflowed\r\n", "\t\t      dH/dt overflowed\r\n"); }
void out_d_alarm(run_state& s) { event(s, ";;;;;H alarm fired\r\n", "\t\t      H alarm fired\r\n"); }
void out_dr_alarm(run_state& s) { event(s, ";;;;;dH/dt alarm fired\r\n", "\t\t      dH/dt alarm fired\r\n"); }

void out_oob_pi(run_state& s, std::int64_t ts, std::uint32_t d) {
  // The row shows when the out-of-band interval ends, not when it began.
  const char* format =
      csv_report(s) ? "%s;;;OOB protocol interval of %u sec\r\n" : "%s OOB protocol interval of %u sec\r\n";
  add_formatted(s, format, tsc(s, ts + d), static_cast<unsigned>(d));
}

void out_new_pi(run_state& s, std::uint32_t d) {
  if (csv_report(s)) return;
  if (d != 0) {
    add_formatted(s, "                      Protocol interval now %u sec\r\n", static_cast<unsigned>(d));
  } else {
    AddToOutput(s, "                      Protocol has been stopped\r\n");
  }
  s.ncheckedInterval = static_cast<std::int32_t>(d);
}

void out_ts(run_state& s, std::int64_t ts) {
  add_formatted(s, csv_report(s) ? "%s;;;New timestamp\r\n" : "%s New timestamp\r\n", tsc(s, ts));
}

void out_cds_changed(run_state& s, std::uint8_t cds) {
  add_formatted(s, csv_report(s) ? ";;;;;CDS changed: %u\r\n" : "\t\t      CDS changed: %u\r\n",
                static_cast<unsigned>(cds));
}

// The two data-row writers run once per logging interval, so they build their
// text by hand instead of through vsnprintf: the same characters as the
// formats "%s%llu;%u;" and "%s %7llu pulses in %7us" (with tsc(s, ts)), then
// "%s;\r\n" and ", dH/dt = %11s uSv/h\r\n" (with the dose rate's "%f" text).
// The longest of these texts has 67 characters, so the scratch line never
// cuts them.
//
// While the report buffer has room for a whole scratch line the text is built
// right where it is appended: the scratch line would only hold it until the
// append. Near the end of the buffer it is built in the scratch line and
// appended with the cut of AddToOutput.
namespace {

// The counts of a data row after its time text; returns the end. Inline
// into both callers: out of line its call costs a fifth of the row.
__attribute__((always_inline)) inline char* csv_pulses(char* o, std::uint64_t p, std::uint32_t d) {
  o = put_decimal_before_more(o, p);  // followed by ";", the interval, ";" and the terminator
  *o++ = ';';
  o = put_decimal(o, d);
  *o++ = ';';
  return o;
}

// A count right-aligned in seven characters, "%7llu": below 10000, the
// common case, three blanks and the four characters of the word, without a
// loop.
__attribute__((always_inline)) inline char* put_count7(char* o, std::uint64_t v) {
  if (v >= 10000) return put_decimal_padded(o, v, 7);
  std::memcpy(o, "   ", 3);
  return put_decimal_padded(o + 3, v, 4);
}

// The interval "%7us" at `o`, kept for the next rows where it has eight
// characters; returns the end.
__attribute__((noinline)) char* put_new_interval(row_interval_s& k, char* o, std::uint32_t d) {
  char* const end = put_count7(o, d);
  *end = 's';
  if (end + 1 - o == sizeof k.text) {
    k.key = std::uint64_t{d} + 1;
    std::memcpy(k.text, o, sizeof k.text);
  }
  return end + 1;
}

__attribute__((always_inline)) inline char* text_pulses(row_interval_s& k, char* o, std::uint64_t p, std::uint32_t d) {
  *o++ = ' ';
  o = put_count7(o, p);
  std::memcpy(o, " pulses in ", 11);
  o += 11;
  if (k.key != std::uint64_t{d} + 1) return put_new_interval(k, o, d);
  std::memcpy(o, k.text, sizeof k.text);
  return o + sizeof k.text;
}

char* row_text(run_state& s) { return s.TmpOutIndex < s.TmpOutRowRoom ? report_at(s) : s.cTmpArr; }

void append_row_text(run_state& s, char* start, char* end) {
  *end = '\0';
  const auto n = static_cast<std::size_t>(end - start);
  if (start == s.cTmpArr) {
    append_output(s, s.cTmpArr, n);
    return;
  }
  s.TmpOutIndex += static_cast<std::uint32_t>(n);
}

}  // namespace

namespace {

// out_pulses for the rows near the end of the report buffer.
__attribute__((noinline)) void out_last_pulses(run_state& s, std::int64_t ts, std::uint64_t p, std::uint32_t d) {
  char* const start = row_text(s);
  char* o = start + put_tsc(s, start, ts);  // 20 or 21; 26 or 24 for the failure text
  o = csv_report(s) ? csv_pulses(o, p, d) : text_pulses(s.text_interval, o, p, d);
  append_row_text(s, start, o);
}

}  // namespace

namespace {

// The counts after a time text of `time_length` at the row's start.
__attribute__((always_inline)) inline void put_pulses_after(run_state& s, char* start, std::size_t time_length,
                                                            bool csv, std::uint64_t p, std::uint32_t d) {
  char* const end =
      csv ? csv_pulses(start + time_length, p, d) : text_pulses(s.text_interval, start + time_length, p, d);
  *end = '\0';
  s.TmpOutIndex += static_cast<std::uint32_t>(end - start);
}

// out_pulses for a time of another day: out of line, so that a row of the
// kept day makes no call. The new day is kept first, and the row then built
// as one of the kept day.
template <bool csv>
__attribute__((noinline)) void out_pulses_new_day(run_state& s, std::int64_t ts, std::uint64_t p, std::uint32_t d) {
  char* const start = report_at(s);
  const std::size_t time_length =
      keep_day(s.tsc, ts, csv) ? put_kept_time(s.tsc, start, ts, csv) : put_tsc(s, start, ts);  // the failure text
  put_pulses_after(s, start, time_length, csv, p, d);
}

}  // namespace

namespace {

// A row with room in the buffer, built in place, its time text inline while
// the day is the kept one.
template <bool csv>
__attribute__((always_inline)) inline void put_row_start(run_state& s, std::int64_t ts, std::uint64_t p,
                                                         std::uint32_t d) {
  char* const start = report_at(s);
  const std::size_t time_length = put_kept_time(s.tsc, start, ts, csv);
  if (time_length == 0) {
    out_pulses_new_day<csv>(s, ts, p, d);
    return;
  }
  put_pulses_after(s, start, time_length, csv, p, d);
}

// The common row of a text report, out of line: with the layout known in
// each, neither the CSV row nor this one tests it again.
__attribute__((noinline)) void out_text_pulses(run_state& s, std::int64_t ts, std::uint64_t p, std::uint32_t d) {
  put_row_start<false>(s, ts, p, d);
}

}  // namespace

void out_pulses(run_state& s, std::int64_t ts, std::uint64_t p, std::uint32_t d) {
  if (s.TmpOutIndex >= s.TmpOutRowRoom) {
    out_last_pulses(s, ts, p, d);
    return;
  }
  if (!csv_report(s)) {
    out_text_pulses(s, ts, p, d);
    return;
  }
  put_row_start<true>(s, ts, p, d);
}

namespace {

// out_dr for every other row: the rows without a dose rate (NaN), negative
// zero, NaN and rates from 2^32 on, and the rows near the end of the report
// buffer.
__attribute__((noinline)) void out_other_dr(run_state& s, float dr) {
  if (dr < 0) {
    AddToOutput(s, csv_report(s) ? "NaN;\r\n" : ", dH/dt = NaN\r\n");
    return;
  }
  char* const start = row_text(s);
  char* o = start;
  if (csv_report(s)) {
    o += format_fixed6(o, dr);
    std::memcpy(o, ";\r\n", 3);
    o += 3;
  } else {
    char rate[kDecimalCapacity];
    const std::size_t rate_length = format_fixed6(rate, dr);
    std::memcpy(o, ", dH/dt = ", 10);
    o += 10;
    for (std::size_t width = rate_length; width < 11; ++width) *o++ = ' ';
    std::memcpy(o, rate, rate_length);
    o += rate_length;
    std::memcpy(o, " uSv/h\r\n", 8);
    o += 8;
  }
  append_row_text(s, start, o);
  ++s.ncheckedRowCount;
}

// The bits of kScaledLimit: a float whose bits are below them is a number
// from +0 up to 2^32, its sign bit clear.
constexpr std::uint32_t kScaledLimitBits = 0x4F800000U;

// The dose rate of a data row, from +0 up to 2^32, and the line end;
// returns the end.
__attribute__((always_inline)) inline char* csv_rate(char* o, float dr) {
  o += put_scaled_fixed6(o, dr);
  std::memcpy(o, ";\r\n", 3);
  return o + 3;
}

// The bits of 10: a rate from +0 below them has one digit before the point,
// since no float below 10 rounds to 10.000000 (the last is 9.99999905).
constexpr std::uint32_t kBelow10Bits = 0x41200000U;

__attribute__((always_inline)) inline char* csv_rate_below_10(char* o, float dr) {
  o += put_fixed6_below_10(o, dr);
  std::memcpy(o, ";\r\n", 3);
  return o + 3;
}

// The rate right-aligned in 11 characters, "%11s". Most rates have eight
// characters ("0.224571"): the text is made in place behind three blanks,
// and a longer one moved back over them.
__attribute__((always_inline)) inline char* text_rate(char* o, float dr) {
  std::memcpy(o, ", dH/dt =    ", 13);
  const std::size_t rate_length = put_scaled_fixed6(o + 13, dr);
  if (rate_length > 8) {
    const std::size_t back = rate_length < 11 ? rate_length - 8 : 3;
    std::memmove(o + 13 - back, o + 13, rate_length);
    o -= back;
  }
  o += 13 + rate_length;
  std::memcpy(o, " uSv/h\r\n", 8);
  return o + 8;
}

// The end of a common row: its text from `put` at the buffer's end.
template <char* (*put)(char*, float)>
__attribute__((always_inline)) inline void put_dr_row_end(run_state& s, float dr) {
  char* const start = report_at(s);
  char* const end = put(start, dr);
  *end = '\0';
  s.TmpOutIndex += static_cast<std::uint32_t>(end - start);
  ++s.ncheckedRowCount;
}

// The common row of a text report, out of line: its move over the blanks
// is a call, for which the CSV row would save registers.
__attribute__((noinline)) void out_text_dr(run_state& s, float dr) { put_dr_row_end<text_rate>(s, dr); }

// The common row of a CSV report from 10 on, out of line: its longer
// integer part would make the rows below 10 save registers.
__attribute__((noinline)) void out_csv_dr_from_10(run_state& s, float dr) { put_dr_row_end<csv_rate>(s, dr); }

}  // namespace

// The common row, a dose rate from +0 up to 2^32 with room in the buffer,
// without a call in a CSV report: the function then saves no registers.
void out_dr(run_state& s, float dr) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &dr, sizeof bits);
  if (bits >= kScaledLimitBits || s.TmpOutIndex >= s.TmpOutRowRoom) {
    out_other_dr(s, dr);
    return;
  }
  if (!csv_report(s)) {
    out_text_dr(s, dr);
    return;
  }
  if (bits >= kBelow10Bits) {
    out_csv_dr_from_10(s, dr);
    return;
  }
  put_dr_row_end<csv_rate_below_10>(s, dr);
}

}  // namespace klreport
