// The summary, the plot and the page of a timeline: its merged rows and
// events handed to the library's formats through the record interface, in
// the order of the log, with the readouts it was made from and the rows
// they disagree on.
#include <klreport/klreport_c.h>

#include <cstring>

#include "cli/history_parts.h"

namespace klreport_cli {
namespace {

using namespace klreport_history;

static_assert(static_cast<int>(every_E::hour) == 1 && static_cast<int>(every_E::day) == 2 &&
                  static_cast<int>(every_E::month) == 3,
              "the page's plot_means are the periods of --every");

// More names than this make the summary's line unreadable; the rest are
// counted.
constexpr std::size_t kNamedReadouts = 10;

void put_device(const timeline_s& t, const klreport_records& r, void* u) {
  if (r.device == nullptr) return;
  const std::string& serial = t.device->serial.empty() ? t.device->device : t.device->serial;
  r.device(u, KLREPORT_SERIAL, serial.c_str(), serial.size());
  const std::string& firmware = t.device->firmwares;
  if (!firmware.empty()) r.device(u, KLREPORT_FIRMWARE, firmware.c_str(), firmware.size());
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
  row.usv_h_sigma = -1.0f;  // the store keeps the rate, not its spread
  return row;
}

// One pass over the timeline, as a readout's record run would make it.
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

void to_output(void* user, const char* text, std::size_t length) { static_cast<output_s*>(user)->write(text, length); }

}  // namespace

bool event_before(const event_s& event, const row_s& row) {
  // An event without a time of its own took the end of the row before it:
  // at a row's end time it follows that row.
  return event.time < row.time;
}

bool write_timeline_report(output_s* out, std::int32_t format, const timeline_s& t, std::string* error) {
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
  klreport_result result{};
  result.size = sizeof result;
  const std::int32_t code = klreport_report_records(&source, format, to_output, out, &result);
  if (code == KLREPORT_OK) return true;
  *error = std::string("the timeline's report failed: ") + result.message;
  return false;
}

}  // namespace klreport_cli
