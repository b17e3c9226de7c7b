/*
 * Writes a run's data rows to the sink as CSV lines: rows_csv_begin puts the header first, then
 * on_row, the one callback set in rows_csv_records, adds a line per row in the header's column
 * order.
 */
#include "report/rows_csv.h"

#include <cmath>
#include <cstring>

#include "report/shortest_decimal.h"
#include "report/sink_writer.h"
#include "report/utc_text.h"

namespace klreport {
namespace {

// The shortest decimal of `v`, with ".0" after a whole number ("12.0"; an
// exponent such as "1e-05" already reads as a real number).
template <typename F>
void put_rate(F v) {
  // A NaN or an infinity leaves its field empty; the commas come from on_row, so the columns stay
  // aligned.
  if (!std::isfinite(v)) return;
  char* o = sink_reserve(kNumberCapacity + 2);
  char* end = put_shortest(o, v);
  if (std::memchr(o, '.', static_cast<std::size_t>(end - o)) == nullptr &&
      std::memchr(o, 'e', static_cast<std::size_t>(end - o)) == nullptr) {
    *end++ = '.';
    *end++ = '0';
  }
  sink_commit(end);
}

void on_row(void* /*user*/, const klreport_row* row) {
  char* o = sink_reserve(kUtcTextLength);
  sink_commit(o + format_utc_iso(o, row->time));
  sink_put_char(',');
  sink_put_unsigned(row->pulses);
  sink_put_char(',');
  sink_put_unsigned(row->interval);
  sink_put_char(',');
  // 30 pulses in 10 s give 180 counts a minute, printed as "180.0"; an interval of 0 leaves the
  // field empty instead of dividing by it.
  if (row->interval != 0) put_rate(static_cast<double>(row->pulses) * 60.0 / static_cast<double>(row->interval));
  sink_put_char(',');
  if (row->has_rate != 0) put_rate(row->usv_h);
  sink_put_char(',');
  if (row->usv_h_sigma >= 0.0F) put_rate(row->usv_h_sigma);
  sink_put_char(',');
  sink_put_unsigned(row->cds);
  sink_put_char('\n');
}

}  // namespace

void rows_csv_begin() { sink_put_literal("time,pulses,interval_s,cpm,usv_h,usv_h_sigma,calibration_set\n"); }

klreport_records rows_csv_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.row = on_row;
  return r;
}

}  // namespace klreport
