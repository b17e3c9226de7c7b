// The timeline of one device across all its readouts: every merged row (or
// one row per period) between --from and --to, as CSV rows or JSON Lines,
// or the rows as the library's summary, plot or page (history_reports.cpp).
#include <algorithm>
#include <limits>
#include <map>

#include "cli/history_parts.h"
#include "cli/history_text.h"
#include "cli/output.h"
#include "history/timeline.h"

namespace klreport_cli {
namespace {

using namespace klreport_history;

// Half of the type's range, so that arithmetic on an open bound, such as q.to - 1, stays far from
// overflow.
constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min() / 2;
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max() / 2;

// What the options ask for, once checked. `to` is exclusive, while the store's queries are given
// q.to - 1 as their last second.
struct query_s {
  device_info_s device;
  std::int64_t from = kEarliest, to = kLatest;  // [from, to)
  every_E every = every_E::none;
  std::int32_t format = KLREPORT_ROWS;  // KLREPORT_ROWS: the CSV rows or periods
};

// The device of the timeline, from the readouts: listing the devices
// counts every row of each, which a timeline does not need.
bool pick_device(const options_s& options, store_i& store, device_info_s* device, std::string* error) {
  // Gathers the readouts by device key. For the serial number and its validity the readout listed
  // last decides; the firmwares are collected from all of them.
  std::map<std::string, device_info_s> all;
  for (const readout_info_s& r : store.readouts("")) {
    device_info_s& d = all[r.device];
    d.device = r.device;
    d.serial = r.serial;
    d.serial_valid = r.serial_valid;
    // The commas around both sides make whole names match: with "1.10" in the list, "1.1" is still
    // seen as new, as ",1.10," does not contain ",1.1,".
    if (("," + d.firmwares + ",").find("," + r.firmware + ",") == std::string::npos) {
      d.firmwares += (d.firmwares.empty() ? "" : ",") + r.firmware;
    }
  }
  const std::string& serial = options.history.serial;
  // Points into `all`, which must not change from here on.
  std::vector<const device_info_s*> picked;
  for (const auto& entry : all) {
    const device_info_s& d = entry.second;
    // Without --serial every device is picked, so a history of a single device needs no option. A
    // given serial may be the device's key or its serial number.
    if (serial.empty() || d.device == serial || d.serial == serial) picked.push_back(&d);
  }
  if (picked.size() == 1) {
    *device = *picked[0];
    return true;
  }
  if (all.empty()) {
    *error = "the history holds no readouts yet";
  } else if (!serial.empty()) {
    *error = "no device with the serial number " + serial + " in the history";
  } else {
    std::string list;
    for (const auto& entry : all) list += (list.empty() ? "" : ", ") + entry.first;
    *error = "the history holds " + std::to_string(all.size()) + " devices; name one with --serial: " + list;
  }
  return false;
}

// Checks the options one by one and stops at the first that is wrong. The device is looked up
// last, so a bad option is reported without asking the store.
bool read_query(const options_s& options, store_i& store, query_s* q, std::string* error) {
  const options_s::history_s& h = options.history;
  // Without a mode the format stays KLREPORT_ROWS, the history's own CSV.
  if (options.mode_given) q->format = options.mode->format;
  // The conditions also do the parsing: they write into `q`, and the comparison of `from` and `to`
  // further down relies on both being set by then. An option left empty keeps its open bound.
  // Equal times are refused, since [from, to) would hold nothing.
  if (!h.from.empty() && !parse_time(h.from, &q->from)) {
    *error = "--from=" + h.from + ": not an ISO 8601 time such as 2026-12-20 or 2026-12-20T09:15:30Z";
  } else if (!h.to.empty() && !parse_time(h.to, &q->to)) {
    *error = "--to=" + h.to + ": not an ISO 8601 time such as 2026-12-20 or 2026-12-20T09:15:30Z";
  } else if (q->to <= q->from) {
    *error = "--from must come before --to";
  } else if (!h.every.empty() && !every_of(h.every, &q->every)) {
    *error = "--every=" + h.every + ": the period is hour, day or month";
  } else {
    return pick_device(options, store, &q->device, error);
  }
  return false;
}

// `none` is what the format writes for a missing rate: an empty field in CSV, null in JSON.
std::string rate_or(const rate_s& r, const char* none) { return r.has_rate ? float_text(r.usv_h) : none; }

// Maps a readout's id to its short hash, so that rows, which carry only ids, can name their
// readouts without asking the store for each.
class readout_names_s {
 public:
  explicit readout_names_s(const std::vector<readout_info_s>& all) {
    for (const readout_info_s& r : all) names_[r.id] = short_hash(r.hash);
  }
  // An unknown id gives an empty name and adds an entry for it, which is why the writers take this
  // object by non-const reference.
  const std::string& operator()(std::int64_t id) { return names_[id]; }

 private:
  std::map<std::int64_t, std::string> names_;
};

// One line per merged row; the order of the fields must follow the header.
void write_rows_csv(output_s* out, const std::vector<stored_row_s>& rows, readout_names_s& name) {
  out->print("time,ordinal,interval_s,pulses,usv_h,calibration_set,conflict,first_readout,latest_readout\n");
  for (const stored_row_s& s : rows) {
    const row_s& r = s.row;
    out->print(iso_time(r.time) + "," + std::to_string(r.ordinal) + "," + std::to_string(r.interval) + "," +
               std::to_string(r.pulses) + "," + rate_or(r.rate, "") + "," + std::to_string(r.rate.cds) + "," +
               (s.conflict ? "1" : "0") + "," + name(s.first_readout) + "," + name(s.latest_readout) + "\n");
  }
}

// The seven columns after start and end. A period without a rate keeps its counts and leaves the
// four rate columns to `none`: 24 rows, 86400 s and 500 pulses give "24,86400,500,,,,".
std::string period_values(const period_s& p, const char* none) {
  const auto rated = [&p, none](double v) { return p.has_rate ? number_text(v) : std::string(none); };
  return std::to_string(p.rows) + "," + std::to_string(p.seconds) + "," + std::to_string(p.pulses) + "," +
         rated(p.usv_h) + "," + rated(p.usv_h_sigma) + "," + rated(p.usv_h_max) + "," + rated(p.dose_usv);
}

void write_periods_csv(output_s* out, const std::vector<period_s>& periods) {
  out->print("start,end,rows,seconds,pulses,usv_h,usv_h_sigma,usv_h_max,dose_usv\n");
  for (const period_s& p : periods) {
    out->print(iso_time(p.start) + "," + iso_time(p.end) + "," + period_values(p, "") + "\n");
  }
}

// One JSON object on a line of its own. The rate is written without quotes, as a number or null,
// and the readout names need no escaping because they are hash digits.
std::string json_row(const stored_row_s& s, readout_names_s& name) {
  const row_s& r = s.row;
  return "{\"type\":\"row\",\"time\":\"" + iso_time(r.time) + "\",\"ordinal\":" + std::to_string(r.ordinal) +
         ",\"pulses\":" + std::to_string(r.pulses) + ",\"interval_s\":" + std::to_string(r.interval) +
         ",\"usv_h\":" + rate_or(r.rate, "null") + ",\"calibration_set\":" + std::to_string(r.rate.cds) +
         ",\"conflict\":" + (s.conflict ? "true" : "false") + ",\"first_readout\":\"" + name(s.first_readout) +
         "\",\"latest_readout\":\"" + name(s.latest_readout) + "\"}\n";
}

// Unlike a row, an event carries "conflict" only when it is true.
std::string json_event(const stored_event_s& s) {
  const event_s& e = s.event;
  std::string line =
      "{\"type\":\"event\",\"kind\":\"" + std::string(event_name(e.kind)) + "\",\"time\":\"" + iso_time(e.time) + "\"";
  // The value is written under a name that fits the kind, seconds for the two interval kinds and a
  // set number for a calibration set; for other kinds it is left out.
  if (e.kind == event_E::interval || e.kind == event_E::oob_interval) {
    line += ",\"interval_s\":" + std::to_string(e.value);
  } else if (e.kind == event_E::calibration_set) {
    line += ",\"set\":" + std::to_string(e.value);
  }
  return line + (s.conflict ? ",\"conflict\":true}\n" : "}\n");
}

// The same figures as the CSV of periods, but a missing rate is null, so every key is present in
// each line.
std::string json_period(const period_s& p) {
  const auto rated = [&p](double v) { return p.has_rate ? number_text(v) : std::string("null"); };
  return "{\"type\":\"period\",\"start\":\"" + iso_time(p.start) + "\",\"end\":\"" + iso_time(p.end) +
         "\",\"rows\":" + std::to_string(p.rows) + ",\"seconds\":" + std::to_string(p.seconds) +
         ",\"pulses\":" + std::to_string(p.pulses) + ",\"usv_h\":" + rated(p.usv_h) +
         ",\"usv_h_sigma\":" + rated(p.usv_h_sigma) + ",\"usv_h_max\":" + rated(p.usv_h_max) +
         ",\"dose_usv\":" + rated(p.dose_usv) + "}\n";
}

// The readouts whose span meets [from, to): those that may hold its rows.
bool meets(const readout_info_s& r, const query_s& q) { return r.last_time >= q.from && r.first_time < q.to; }

// Lists the readouts that meet the queried range, each with its full hash beside the short name
// the rows use. The counts are those of the whole readout, not of the range.
std::string json_readouts(const std::vector<readout_info_s>& all, const query_s& q) {
  std::string list;
  for (const readout_info_s& r : all) {
    if (!meets(r, q)) continue;
    list += std::string(list.empty() ? "" : ",") + "{\"readout\":\"" + short_hash(r.hash) + "\",\"hash\":\"" + r.hash +
            "\",\"file\":" + json_string(r.file) + ",\"first_time\":\"" + iso_time(r.first_time) +
            "\",\"last_time\":\"" + iso_time(r.last_time) + "\",\"firmware\":" + json_string(r.firmware) +
            ",\"rows_new\":" + std::to_string(r.counts.rows_new) +
            ",\"rows_known\":" + std::to_string(r.counts.rows_known) +
            ",\"rows_conflicting\":" + std::to_string(r.counts.rows_conflicting) +
            ",\"code\":" + std::to_string(r.code) + ",\"salvaged\":" + (r.salvaged != 0 ? "true" : "false") + "}";
  }
  return "[" + list + "]";
}

std::string json_conflicts(const std::vector<conflict_s>& all, readout_names_s& name) {
  std::string list;
  // No step here: the inner loop moves `i` on, at least once per round because all[i] is `c`
  // itself.
  for (std::size_t i = 0; i < all.size();) {
    const conflict_s& c = all[i];
    std::string sides;
    // Gathers the neighbours with the same time, kind and ordinal into one object, so two readouts
    // that differ on one row become one conflict with two sides. This needs the store to return
    // the sides of a conflict next to each other.
    for (; i < all.size() && all[i].time == c.time && all[i].kind == c.kind && all[i].ordinal == c.ordinal; ++i) {
      const conflict_s& s = all[i];
      // Kind 0 is a row, with an interval and pulses. For an event, `pulses` holds its value and
      // is written as "value".
      sides += std::string(sides.empty() ? "" : ",") + "{\"readout\":\"" + name(s.readout) + "\"," +
               (c.kind == 0 ? "\"interval_s\":" + std::to_string(s.interval) + ",\"pulses\":" : "\"value\":") +
               std::to_string(s.pulses) + "}";
    }
    list += std::string(list.empty() ? "" : ",") + "{\"time\":\"" + iso_time(c.time) + "\",\"kind\":\"" +
            (c.kind == 0 ? "row" : event_name(static_cast<event_E>(c.kind))) +
            "\",\"ordinal\":" + std::to_string(c.ordinal) + ",\"readouts\":[" + sides + "]}";
  }
  return "[" + list + "]";
}

void write_json(output_s* out, const query_s& q, store_i& store, const std::vector<stored_row_s>& rows,
                const std::vector<readout_info_s>& readouts, readout_names_s& name) {
  // The first line names the device; rows with events, or periods, follow, and an "end" line
  // closes the output.
  out->print("{\"type\":\"device\",\"serial\":" + json_string(q.device.device) + ",\"serial_valid\":" +
             (q.device.serial_valid ? "true" : "false") + ",\"firmware\":" + json_string(q.device.firmwares) + "}\n");
  if (q.every != every_E::none) {
    // Periods replace the rows, and events are not written then.
    for (const period_s& p : aggregate(rows, q.every)) out->print(json_period(p));
  } else {
    std::vector<stored_event_s> events;
    store.events_in(q.device.device, q.from, q.to - 1, &events);
    // In the order of the log.
    std::size_t e = 0;
    // Merges two lists that must both be in log order. `e` only moves forward: before each row go
    // the events that event_before() puts ahead of it, and the loop after this one writes those
    // behind the last row, or all of them when there are no rows.
    for (const stored_row_s& r : rows) {
      for (; e < events.size() && event_before(events[e].event, r.row); ++e) out->print(json_event(events[e]));
      out->print(json_row(r, name));
    }
    for (; e < events.size(); ++e) out->print(json_event(events[e]));
  }
  // "rows" in the closing line counts the merged rows read from the store, even where the lines
  // above are periods.
  const std::vector<conflict_s> conflicts = store.conflicts(q.device.device, q.from, q.to - 1);
  out->print("{\"type\":\"end\",\"serial\":" + json_string(q.device.device) +
             ",\"rows\":" + std::to_string(rows.size()) + ",\"readouts\":" + json_readouts(readouts, q) +
             ",\"conflicts\":" + json_conflicts(conflicts, name) + "}\n");
}

// Hands the rows and events to the library's report. The timeline holds pointers to both, so they
// must live until write_timeline_report() returns.
bool write_report(output_s* out, const query_s& q, store_i& store, const std::vector<stored_row_s>& rows,
                  const std::vector<readout_info_s>& readouts, std::string* error) {
  std::vector<stored_event_s> events;
  store.events_in(q.device.device, q.from, q.to - 1, &events);
  timeline_s t;
  // Falls back to the device key when the readouts gave no serial number.
  t.serial = q.device.serial.empty() ? q.device.device : q.device.serial;
  t.firmwares = q.device.firmwares;
  t.rows = &rows;
  t.events = &events;
  t.every = q.every;
  for (const readout_info_s& r : readouts) {
    if (meets(r, q)) t.readout_names.push_back(short_hash(r.hash));
  }
  return write_timeline_report(out, q.format, t, error);
}

}  // namespace

// Checks the query, reads rows and readouts, and only then opens the output, so a wrong option or
// a failure in these reads comes before the output is touched.
int write_timeline(const options_s& options, store_i& store) {
  query_s q;
  std::string error;
  if (!read_query(options, store, &q, &error)) return history_error(error);
  std::vector<stored_row_s> rows;
  store.rows_in(q.device.device, q.from, q.to - 1, &rows);
  const std::vector<readout_info_s> readouts = store.readouts(q.device.device);
  readout_names_s name(readouts);
  output_s out;
  if (!out.open(options.output, &error)) return history_error(error);
  // JSON handles --every itself, and a report gets it through the timeline; only the CSV chooses
  // between its two tables here.
  if (q.format == KLREPORT_JSON) {
    write_json(&out, q, store, rows, readouts, name);
  } else if (q.format != KLREPORT_ROWS) {
    // Returns without commit(), which is reached only after all the output was written.
    if (!write_report(&out, q, store, rows, readouts, &error)) return history_error(error);
  } else if (q.every != every_E::none) {
    write_periods_csv(&out, aggregate(rows, q.every));
  } else {
    write_rows_csv(&out, rows, name);
  }
  return out.commit(&error) ? kHistoryOk : history_error(error);
}

}  // namespace klreport_cli
