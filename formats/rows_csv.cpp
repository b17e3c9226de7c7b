#include "formats/rows_csv.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "formats/shortest_cache.h"
#include "formats/shortest_decimal.h"
#include "formats/sink_writer.h"
#include "formats/utc_text.h"
#include "report/decimal.h"

namespace klreport {
namespace {

// A row's line is built in place in the chunk: at most a time, three
// integers of 20 digits, three numbers with ".0" and the commas.
constexpr std::size_t kRowCapacity = 16 + kUtcTextLength + 3 * 20 + 3 * (kNumberCapacity + 2);

// The table of the texts found so far, which the rows repeat as the JSON
// Lines do, once the text is past its first chunk: null before. Emptying
// the table takes some 25 page faults more in a new process, which a log of
// a few hundred rows, most logs, would not win back.
shortest_cache_s* table_of(formats_state& f) {
  if (f.sink.delivered == 0) return nullptr;
  if (!f.rows_table) {
    shortest_cache_reset(&f.json.shortest_cache);
    f.rows_table = true;
  }
  return &f.json.shortest_cache;
}

// A dose rate or its uncertainty; the positive ones, nearly all, through
// the table where there is one.
char* put_rate(shortest_cache_s* table, char* o, float v) {
  if (table != nullptr && v > 0 && v <= FLT_MAX) return put_real_cached(table, o, v);
  return std::isfinite(v) ? put_real(o, v) : o;
}

// The digits of a whole number of pulses a minute below 2^53, which the
// double holds exactly, and ".0" unless the text has an exponent.
char* put_whole_cpm(char* o, std::uint64_t cpm) {
  if (cpm < 100000) {  // no exponent below five trailing zeros
    o = put_decimal(o, cpm);
  } else {
    char* const start = o;
    o = put_shortest_integer(o, cpm);
    if (std::memchr(start, 'e', static_cast<std::size_t>(o - start)) != nullptr) return o;
  }
  o[0] = '.';
  o[1] = '0';
  return o + 2;
}

// Pulses a minute, as the JSON Lines find them: most intervals divide
// their pulses times 60, and then no double is needed. A count below 2^47
// times 60 is exact in a double as in 64 bits.
char* put_cpm(kept_interval_s& k, shortest_cache_s* table, char* o, std::uint64_t pulses, std::uint32_t interval) {
  if (interval != k.seconds || k.length == 0) {
    k.seconds = interval;
    k.per_minute = 60 % interval == 0 ? 60 / interval : 0;
    k.length = 1;
  }
  if (pulses < (std::uint64_t{1} << 47)) {
    const std::uint64_t per_hour = pulses * 60;
    if (k.per_minute != 0) return put_whole_cpm(o, pulses * k.per_minute);
    const std::uint64_t q = per_hour / interval;
    if (q * interval == per_hour) return put_whole_cpm(o, q);
  }
  const double cpm = static_cast<double>(pulses) * 60.0 / static_cast<double>(interval);
  if (table != nullptr && cpm > 0 && cpm <= DBL_MAX) return put_real_cached(table, o, cpm);
  return std::isfinite(cpm) ? put_real(o, cpm) : o;
}

// The rows borrow the JSON writer's table of texts and its kept interval:
// the two formats never share a run, and each run empties them before use.
void on_row(void* user, const klreport_row* row) {
  formats_state& f = *static_cast<formats_state*>(user);
  char* o = sink_reserve(f.sink, kRowCapacity);
  shortest_cache_s* const table = table_of(f);
  o += format_utc_iso(f.utc, o, row->time);
  *o++ = ',';
  o = put_decimal_before_more(o, row->pulses);
  *o++ = ',';
  o = put_decimal(o, row->interval);
  *o++ = ',';
  if (row->interval != 0) o = put_cpm(f.json.kept_interval, table, o, row->pulses, row->interval);
  *o++ = ',';
  if (row->has_rate != 0) o = put_rate(table, o, row->usv_h);
  *o++ = ',';
  if (row->usv_h_sigma >= 0.0F) o = put_rate(table, o, row->usv_h_sigma);
  *o++ = ',';
  o = put_decimal(o, row->cds);
  *o++ = '\n';
  sink_commit(f.sink, o);
}

}  // namespace

void rows_csv_begin(formats_state& f) {
  f.rows_table = false;
  f.json.kept_interval = {};
  sink_put_literal(f.sink, "time,pulses,interval_s,cpm,usv_h,usv_h_sigma,calibration_set\n");
}

klreport_records rows_csv_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.row = on_row;
  return r;
}

}  // namespace klreport
