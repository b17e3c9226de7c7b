#include "formats/rows_csv.h"

#include <cmath>
#include <cstring>

#include "formats/shortest_decimal.h"
#include "formats/sink_writer.h"
#include "formats/utc_text.h"

namespace klreport {
namespace {

// The shortest decimal of `v`, with ".0" after a whole number ("12.0"; an
// exponent such as "1e-05" already reads as a real number).
template <typename F>
void put_rate(sink_s& k, F v) {
  if (!std::isfinite(v)) return;
  char* o = sink_reserve(k, kNumberCapacity + 2);
  char* end = put_shortest(o, v);
  if (std::memchr(o, '.', static_cast<std::size_t>(end - o)) == nullptr &&
      std::memchr(o, 'e', static_cast<std::size_t>(end - o)) == nullptr) {
    *end++ = '.';
    *end++ = '0';
  }
  sink_commit(k, end);
}

void on_row(void* user, const klreport_row* row) {
  formats_state& f = *static_cast<formats_state*>(user);
  sink_s& k = f.sink;
  char* o = sink_reserve(k, kUtcTextLength);
  sink_commit(k, o + format_utc_iso(f.utc, o, row->time));
  sink_put_char(k, ',');
  sink_put_unsigned(k, row->pulses);
  sink_put_char(k, ',');
  sink_put_unsigned(k, row->interval);
  sink_put_char(k, ',');
  if (row->interval != 0) put_rate(k, static_cast<double>(row->pulses) * 60.0 / static_cast<double>(row->interval));
  sink_put_char(k, ',');
  if (row->has_rate != 0) put_rate(k, row->usv_h);
  sink_put_char(k, ',');
  if (row->usv_h_sigma >= 0.0F) put_rate(k, row->usv_h_sigma);
  sink_put_char(k, ',');
  sink_put_unsigned(k, row->cds);
  sink_put_char(k, '\n');
}

}  // namespace

void rows_csv_begin(formats_state& f) { sink_put_literal(f.sink, "time,pulses,interval_s,cpm,usv_h,usv_h_sigma,calibration_set\n"); }

klreport_records rows_csv_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.row = on_row;
  return r;
}

}  // namespace klreport
