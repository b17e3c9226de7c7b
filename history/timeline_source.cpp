// The timeline as a record source: one pass over the merged rows, each event
// in its place among them, as a readout's record run would make it.
#include "history/timeline_source.h"

namespace klreport_history {
namespace {

static_assert(static_cast<int>(every_E::hour) == 1 && static_cast<int>(every_E::day) == 2 &&
                  static_cast<int>(every_E::month) == 3,
              "the page's plot_means are the periods of --every");

// More names than this make the summary's line unreadable; the rest are
// counted.
constexpr std::size_t kNamedReadouts = 10;

void put_device(const timeline_s& t, const klreport_records& r, void* u) {
  if (r.device == nullptr) return;
  r.device(u, KLREPORT_SERIAL, t.serial.c_str(), t.serial.size());
  if (!t.firmwares.empty()) r.device(u, KLREPORT_FIRMWARE, t.firmwares.c_str(), t.firmwares.size());
}

void put_event(const event_s& e, const klreport_records& r, void* u) {
  switch (e.kind) {
    case event_E::new_timestamp:
      if (r.new_timestamp != nullptr) r.new_timestamp(u, e.time);
      break;
    case event_E::oob_interval:
      if (r.oob_interval != nullptr) r.oob_interval(u, e.time, static_cast<std::uint32_t>(e.value));
      break;
    case event_E::interval:
      if (r.interval_changed != nullptr) r.interval_changed(u, static_cast<std::uint32_t>(e.value));
      break;
    case event_E::dose_rate_overflow:
      if (r.dose_rate_overflow != nullptr) r.dose_rate_overflow(u);
      break;
    case event_E::dose_alarm:
      if (r.dose_alarm != nullptr) r.dose_alarm(u);
      break;
    case event_E::dose_rate_alarm:
      if (r.dose_rate_alarm != nullptr) r.dose_rate_alarm(u);
      break;
    case event_E::calibration_set:
      if (r.cds_changed != nullptr) r.cds_changed(u, static_cast<std::uint8_t>(e.value));
      break;
  }
}

klreport_row record_row(const row_s& s) {
  klreport_row row{};
  row.time = s.time;
  row.pulses = s.pulses;
  row.interval = s.interval;
  row.has_rate = s.rate.has_rate ? 1 : 0;
  row.usv_h = s.rate.has_rate ? s.rate.usv_h : -1.0f;
  row.cds = s.rate.cds;
  row.usv_h_sigma = -1.0f;  // the history keeps the rate, not its spread
  return row;
}

void run_timeline(void* context, const klreport_records* records, void* user, klreport_result* result) {
  const timeline_s& t = *static_cast<const timeline_s*>(context);
  put_device(t, *records, user);
  const std::vector<stored_event_s>& events = *t.events;
  std::size_t e = 0;
  for (const stored_row_s& s : *t.rows) {
    for (; e < events.size() && event_before(events[e].event, s.row); ++e) put_event(events[e].event, *records, user);
    if (records->row != nullptr) {
      const klreport_row row = record_row(s.row);
      records->row(user, &row);
    }
  }
  for (; e < events.size(); ++e) put_event(events[e].event, *records, user);
  if (result != nullptr) result->code = KLREPORT_OK;  // a merged log has no run that stopped
}

std::string names_text(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamedReadouts; ++i) text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamedReadouts) text += " and " + std::to_string(names.size() - kNamedReadouts) + " more";
  return text;
}

}  // namespace

bool event_before(const event_s& event, const row_s& row) {
  // An event without a time of its own took the end of the row before it:
  // at a row's end time it follows that row.
  return event.time < row.time;
}

std::int32_t timeline_report(const timeline_s& t, std::int32_t format, klreport_sink sink, void* user,
                             klreport_result* result) {
  const std::string names = names_text(t.readout_names);
  std::vector<std::int64_t> conflicts;
  for (const stored_row_s& s : *t.rows) {
    if (s.conflict) conflicts.push_back(s.row.time);
  }
  klreport_record_source source{};
  source.size = sizeof source;
  source.run = run_timeline;
  source.context = const_cast<timeline_s*>(&t);
  source.merged = 1;
  source.readouts = static_cast<std::uint32_t>(t.readout_names.size());
  source.readout_names = names.c_str();
  source.readout_names_length = names.size();
  source.conflicts = conflicts.data();
  source.conflict_count = static_cast<std::uint32_t>(conflicts.size());
  source.plot_means = static_cast<std::int32_t>(t.every);
  return klreport_report_records(&source, format, sink, user, result);
}

}  // namespace klreport_history
