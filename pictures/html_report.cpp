#include "pictures/html_report.h"

#include <cstring>

#include "formats/sink_writer.h"
#include "formats/summary.h"
#include "formats/utc_text.h"
#include "pictures/markup_text.h"
#include "pictures/picture_state.h"
#include "pictures/rate_axis.h"
#include "pictures/stop_text.h"
#include "pictures/svg_plot.h"
#include "pictures/time_axis.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

// Up to this many rows every day is shown open; longer logs start folded.
constexpr std::uint32_t kOpenRows = 300;
// Longer event lists start folded too.
constexpr std::uint32_t kOpenEvents = 60;
// Significant digits of the dose rates and doses in the summary.
constexpr int kSummaryDigits = 4;

constexpr char kStyle[] =
    ":root{color-scheme:light dark;--bg:#f4f5f7;--card:#fff;--fg:#1d2530;--muted:#5c6776;--line:#e2e6ec;"
    "--soft:#f6f7f9;--accent:#1668c7;--ok:#2b8a3e;--bad:#c92a2a;--ra:#d7263d;--da:#8338c4;--ov:#e8710a;"
    "--cds:#2b8a3e;--pi:#7f8a99}"
    "@media screen and (prefers-color-scheme:dark){:root{--bg:#0d1015;--card:#14181f;--fg:#e3e8ef;"
    "--muted:#9aa5b4;--line:#2a313b;--soft:#191e26;--accent:#5eaaff;--ok:#5ccf75;--bad:#ff7b7b;--ra:#ff6b7d;"
    "--da:#c18cff;--ov:#ffa24d;--cds:#5ccf75;--pi:#8d99a8}}"
    "*{box-sizing:border-box}"
    "body{margin:0;background:var(--bg);color:var(--fg);"
    "font:15px/1.5 system-ui,-apple-system,'Segoe UI',Roboto,'DejaVu Sans',sans-serif}"
    "main{max-width:1010px;margin:0 auto;padding:28px 20px 40px}"
    "h1{font-size:25px;margin:0 0 4px;font-weight:650;letter-spacing:-.01em}"
    "h2{font-size:18px;margin:0 0 14px}"
    ".sub{color:var(--muted);margin:0}"
    ".badge{display:inline-block;padding:0 10px;border-radius:999px;font-size:13px;font-weight:600;"
    "vertical-align:4px;margin-left:10px;border:1px solid}"
    ".badge.ok{color:var(--ok)}.badge.bad{color:var(--bad)}"
    "nav{margin:16px 0 18px;display:flex;gap:6px;flex-wrap:wrap}"
    "nav a{color:var(--accent);text-decoration:none;padding:2px 12px;border-radius:999px;background:var(--card);"
    "border:1px solid var(--line);font-size:14px}"
    "nav a:hover{border-color:var(--accent)}"
    "section{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:18px 22px;"
    "margin:0 0 18px}"
    ".alert{border:1px solid var(--bad);color:var(--bad);border-radius:8px;padding:10px 14px;margin:16px 0 0}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:5px 28px;margin:0}"
    "dt{color:var(--muted)}dd{margin:0;overflow-wrap:anywhere}"
    ".mono{font-family:ui-monospace,'DejaVu Sans Mono',Menlo,Consolas,monospace;font-size:13.5px}"
    ".none{color:var(--muted);font-style:italic}"
    ".tiles{display:grid;grid-template-columns:repeat(auto-fill,minmax(220px,1fr));gap:12px}"
    ".tile{border:1px solid var(--line);border-radius:8px;padding:10px 14px;background:var(--soft)}"
    ".tile .k{color:var(--muted);font-size:13px}"
    ".tile .v{font-size:21px;font-weight:600;font-variant-numeric:tabular-nums;line-height:1.35}"
    ".tile .n{color:var(--muted);font-size:13px}"
    "figure{margin:0;position:relative}figure svg{display:block;width:100%;height:auto}"
    "#tip{position:absolute;pointer-events:none;background:var(--fg);color:var(--card);font-size:12.5px;"
    "padding:3px 9px;border-radius:6px;white-space:nowrap;transform:translate(-50%,-130%)}"
    "table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}"
    "th,td{padding:3px 12px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}"
    "th{font-size:13px;color:var(--muted);font-weight:600;background:var(--card);position:sticky;top:0}"
    ".num{text-align:right}"
    "tbody tr:hover td{background:var(--soft)}"
    "tr.e td{color:var(--muted);font-size:13.5px;background:var(--soft)}"
    ".nan{color:var(--muted)}"
    ".note{color:var(--muted);font-size:13.5px;margin:10px 0 0}"
    "details{border:1px solid var(--line);border-radius:8px;margin:8px 0}"
    "summary{cursor:pointer;padding:7px 14px}"
    "summary .d{font-weight:600;margin-right:12px}summary .m{color:var(--muted);font-size:14px}"
    "details[open]>summary{border-bottom:1px solid var(--line)}"
    ".tw{max-height:75vh;overflow:auto}"
    ".dot{display:inline-block;width:9px;height:9px;border-radius:50%;margin-right:8px;background:var(--pi)}"
    ".dot.ra{background:var(--ra)}.dot.da{background:var(--da)}.dot.ov{background:var(--ov)}"
    ".dot.cds{background:var(--cds)}.dot.ts{background:var(--accent)}.dot.bad{background:var(--bad)}"
    "footer{color:var(--muted);font-size:13px;text-align:center}"
    "@media print{:root{--bg:#fff;--card:#fff;--soft:#fff}body{font-size:10.5pt}nav,#tip{display:none}"
    "main{padding:0}header{margin:0 0 14pt}section{border:none;padding:0;margin:0 0 14pt}"
    "h2{break-after:avoid}figure,.tiles,dl{break-inside:avoid}"
    ".tw{max-height:none;overflow:visible}th{position:static}}";

// The colour of a salvaged log's badge and alert, a warning rather than a
// failure. Only a salvaged page carries it: the others keep their bytes.
constexpr char kSalvageStyle[] =
    ":root{--warn:#a65400}@media screen and (prefers-color-scheme:dark){:root{--warn:#ffa24d}}"
    ".badge.warn{color:var(--warn)}.alert.warn{border-color:var(--warn);color:var(--warn)}";

// The notes at the top of a page whose log a reader must not take at face
// value; only a page that has them carries their style.
constexpr char kNotesStyle[] =
    ":root{--warn:#a65400}@media screen and (prefers-color-scheme:dark){:root{--warn:#ffa24d}}"
    ".notes{list-style:none;margin:16px 0 0;padding:0;display:grid;gap:8px}"
    ".notes li{border:1px solid var(--warn);border-radius:8px;padding:10px 14px}"
    ".notes b{color:var(--warn)}.dot.back{background:var(--warn)}";

// The values under the pointer on the plot: time and the curve's range in
// that pixel column, from the picture's own axis data.
constexpr char kScript[] =
    "(function(){var f=document.getElementById('plotfig');if(!f)return;var s=f.querySelector('svg'),"
    "tip=document.getElementById('tip'),cols=JSON.parse(document.getElementById('plotcols').textContent),"
    "d=s.dataset,t0=+d.t0,t1=+d.t1,x0=+d.x0,x1=+d.x1,w=s.viewBox.baseVal.width,"
    "g=document.createElementNS('http://www.w3.org/2000/svg','path');g.setAttribute('class','axis guide');"
    "g.setAttribute('visibility','hidden');s.appendChild(g);"
    "function hide(){tip.hidden=true;g.setAttribute('visibility','hidden')}"
    "s.addEventListener('mousemove',function(e){var r=s.getBoundingClientRect(),k=w/r.width,"
    "x=(e.clientX-r.left)*k;if(x<x0||x>=x1){hide();return}var c=Math.floor(x-x0),v=cols[c],"
    "t=new Date(Math.round(t0+(c+.5)/(x1-x0)*(t1-t0))*1000).toISOString().slice(0,19).replace('T',' ');"
    "tip.textContent=t+' UTC \\u00b7 '+(v?(v[0]==v[1]?v[0]:v[0]+' \\u2013 '+v[1])+' \\u00b5Sv/h':'no rate');"
    "tip.hidden=false;tip.style.left=(e.clientX-f.getBoundingClientRect().left)+'px';"
    "tip.style.top=(e.clientY-f.getBoundingClientRect().top)+'px';"
    "g.setAttribute('d','M'+(x0+c+.5)+','+d.y0+'V'+d.y1);g.setAttribute('visibility','visible')});"
    "s.addEventListener('mouseleave',hide)})();";

// ---------------------------------------------------------------- state

const summary_s& summary(pictures_state& ps) { return *plot_summary(ps); }

std::int64_t day_of(std::int64_t t) { return t >= 0 ? t / kSecondsPerDay : (t + 1) / kSecondsPerDay - 1; }

// ---------------------------------------------------------------- scan run

void group_row(pictures_state& ps, const klreport_row& row) {
  const std::int64_t day = day_of(row.time);
  if (ps.page.groups == 0 || (ps.page.group[ps.page.groups - 1].day != day && ps.page.groups < kMaxDayGroups)) {
    day_group_s& g = ps.page.group[ps.page.groups++];
    g = day_group_s{};
    g.day = day;
    g.first_end = row.time;
  }
  day_group_s& g = ps.page.group[ps.page.groups - 1];
  ++g.rows;
  g.last_end = row.time;
  if (row.has_rate != 0) {
    if (g.with_rate == 0 || row.usv_h > g.max) g.max = row.usv_h;
    ++g.with_rate;
  }
}

void on_scan_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  ps.page.plot_scan.row(user, row);
  group_row(ps, *row);
}

// ---------------------------------------------------------------- small writers

void put(pictures_state& ps, const char* text) { sink_put(ps.text->sink, text); }

void put_significant(pictures_state& ps, double v) {
  char* o = sink_reserve(ps.text->sink, kRateLabelCapacity);
  sink_commit(ps.text->sink, o + format_significant(o, v, kSummaryDigits));
}

// "2026-12-20 09:20:30 UTC", or a note where the time has no date.
void put_time(pictures_state& ps, std::int64_t t) {
  char* o = sink_reserve(ps.text->sink, kUtcTextLength);
  const std::size_t n = format_utc_readable(ps.text->utc, o, t);
  sink_commit(ps.text->sink, o + n);
  if (n == 0) put(ps, "(time out of range)");
}

// The time without its date and zone when it falls on `day`.
void put_time_on(pictures_state& ps, std::int64_t t, std::int64_t day) {
  char text[kUtcTextLength + 1];
  const std::size_t n = format_utc_readable(ps.text->utc, text, t);
  if (n == 0) {
    put(ps, "(time out of range)");
  } else if (day_of(t) == day) {
    sink_put(ps.text->sink, text + 11, 8);
  } else {
    sink_put(ps.text->sink, text, n - 4);
  }
}

void put_date(pictures_state& ps, std::int64_t day) {
  char text[kUtcTextLength + 1];
  if (format_utc_readable(ps.text->utc, text, day * kSecondsPerDay) == 0) {
    put(ps, "(no date)");
  } else {
    sink_put(ps.text->sink, text, 10);
  }
}

void put_span(pictures_state& ps, std::int64_t seconds) {
  char text[48];
  sink_put(ps.text->sink, text, format_span(text, seconds));
}

void put_interval(pictures_state& ps, std::uint32_t seconds) {
  char text[kIntervalTextLength + 1];
  sink_put(ps.text->sink, text, format_interval(text, seconds));
}

// A device text, escaped; a field the log did not report says so.
void put_device(pictures_state& ps, std::int32_t field) {
  const device_text_s& d = summary(ps).device[field];
  if (!d.reported) {
    put(ps, "<span class=\"none\">not reported</span>");
    return;
  }
  sink_put_markup(ps, d.text, d.length);
}

// ---------------------------------------------------------------- head and header

void write_title_text(pictures_state& ps) {
  put(ps, "Readout");
  const device_text_s* serial = summary_device_text(summary(ps), KLREPORT_SERIAL);
  if (serial != nullptr) {
    put(ps, " of S/N ");
    sink_put_markup(ps, serial->text, serial->length);
  }
}

// ---------------------------------------------------------------- notes

// "Clock set back 3 times, first at row 57 (2026-12-20 10:15:30 UTC), by
// 2 min 30 s." Rows are counted from 1, as a reader counts them.
void write_set_back_note(pictures_state& ps, const summary_s& s) {
  const clock_anomalies_s& a = s.clock_backwards;
  put(ps, "<b>Clock set back</b> ");
  if (a.count == 1) {
    put(ps, "once, at row ");
  } else {
    sink_put_unsigned(ps.text->sink, a.count);
    put(ps, " times, first at row ");
  }
  sink_put_signed(ps.text->sink, static_cast<std::int64_t>(a.first.row) + 1);
  put(ps, " (");
  put_time(ps, a.first.time);
  put(ps, "), by ");
  put_span(ps, a.first.seconds);
  put(ps,
      ". The rows after a set-back repeat times already logged: the plot marks each set-back and draws those rows "
      "dashed.");
}

// "12 rows before the clock was set: their times count from 1970-01-01, so
// they are not plotted."
void write_unset_note(pictures_state& ps, const summary_s& s) {
  const bool one = s.clock_unset.count == 1;
  put(ps, "<b>Clock not set</b> for ");
  sink_put_unsigned(ps.text->sink, s.clock_unset.count);
  put(ps, one ? " row at the start of the log: its time counts from 1970-01-01, so it is not plotted."
              : " rows at the start of the log: their times count from 1970-01-01, so they are not plotted.");
}

bool has_set_back(const summary_s& s) { return s.clock_backwards.count > 0; }
bool has_unset(const summary_s& s) { return s.clock_unset.count > 0; }

// The notes, in the order a reader needs them; each one list item.
struct note_s {
  bool (*applies)(const summary_s& s);
  void (*write)(pictures_state& ps, const summary_s& s);
};

constexpr note_s kNotes[] = {
    {has_set_back, write_set_back_note},
    {has_unset, write_unset_note},
};

bool has_notes(const summary_s& s) {
  for (const note_s& n : kNotes) {
    if (n.applies(s)) return true;
  }
  return false;
}

void write_notes(pictures_state& ps) {
  const summary_s& s = summary(ps);
  if (!has_notes(s)) return;
  put(ps, "<ul class=\"notes\" id=\"notes\">\n");
  for (const note_s& n : kNotes) {
    if (!n.applies(s)) continue;
    put(ps, "<li>");
    n.write(ps, s);
    put(ps, "</li>\n");
  }
  put(ps, "</ul>\n");
}

void write_head(pictures_state& ps) {
  put(ps,
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>");
  write_title_text(ps);
  put(ps, " \xE2\x80\x94 klreport</title>\n<style>");
  put(ps, kStyle);
  if (summary(ps).salvaged) put(ps, kSalvageStyle);
  if (has_notes(summary(ps))) put(ps, kNotesStyle);
  put(ps, "</style>\n</head>\n<body>\n<main>\n");
}

// What the rest of the page holds after the stop.
const char* stop_consequence(const summary_s& s) {
  if (!s.salvaged) return ". What the log held before that is shown.";
  if (stop_at_end_of_dump(s)) return ". The transcript ends inside the log dump; what its lines held is shown.";
  return ". The dump lines that verified are shown; the one that failed and every line after it are not decoded.";
}

// The banner of an input that holds no readout at all, in place of where the
// analysis stopped: nothing of it is a log, and its "end of dump reached"
// would send the reader looking for a missing answer.
void write_not_transcript_alert(pictures_state& ps, const summary_s& s) {
  put(ps, "<p class=\"alert\" id=\"stopped\">Not a readout transcript: ");
  put(ps, not_transcript_reason(s));
  put(ps, "</p>\n");
}

void write_stop_alert(pictures_state& ps) {
  const summary_s& s = summary(ps);
  if (s.code == KLREPORT_OK) return;
  if (stop_is_not_transcript(s)) return write_not_transcript_alert(ps, s);
  put(ps, s.salvaged ? "<p class=\"alert warn\" id=\"stopped\">" : "<p class=\"alert\" id=\"stopped\">");
  if (s.code == KLREPORT_ROW_OVERFLOW || s.code == KLREPORT_COL_OVERFLOW) {
    put(ps, "The transcript could not be read: ");
    sink_put_markup(ps, s.message);
  } else {
    sink_put_stop(ps, s);
  }
  put(ps, stop_consequence(s));
  put(ps, "</p>\n");
}

// "complete", "salvaged" or "stopped early", as the badge and the result say.
const char* result_word(const summary_s& s) {
  if (s.code == KLREPORT_OK) return "complete";
  if (stop_is_not_transcript(s)) return "not a transcript";
  return s.salvaged ? "salvaged" : "stopped early";
}

const char* badge_class(const summary_s& s) {
  if (s.code == KLREPORT_OK) return "<span class=\"badge ok\">";
  return s.salvaged ? "<span class=\"badge warn\">" : "<span class=\"badge bad\">";
}

void write_header(pictures_state& ps) {
  const summary_s& s = summary(ps);
  put(ps, "<header>\n<h1>");
  write_title_text(ps);
  put(ps, badge_class(s));
  put(ps, result_word(s));
  put(ps, "</span>");
  put(ps, "</h1>\n<p class=\"sub\">");
  const device_text_s* fw = summary_device_text(s, KLREPORT_FIRMWARE);
  if (fw != nullptr) {
    put(ps, "Firmware ");
    sink_put_markup(ps, fw->text, fw->length);
    put(ps, " \xC2\xB7 ");
  }
  std::int64_t span = 0;
  if (summary_span(s, &span)) {
    put_time(ps, s.first_start);
    put(ps, " \xE2\x80\x93 ");
    put_time(ps, s.last_end);
    put(ps, " \xC2\xB7 ");
  }
  sink_put_unsigned(ps.text->sink, s.rows);
  put(ps, s.rows == 1 ? " data row" : " data rows");
  put(ps, "</p>\n");
  write_stop_alert(ps);
  write_notes(ps);
  put(ps,
      "</header>\n<nav><a href=\"#device\">Device</a><a href=\"#summary\">Summary</a><a href=\"#plot\">Plot</a>"
      "<a href=\"#events\">Events</a><a href=\"#data\">Data</a></nav>\n");
}

// ---------------------------------------------------------------- device

struct device_row_s {
  const char* label;
  std::int32_t field;
  bool mono;
};

constexpr device_row_s kDeviceRows[] = {
    {"Serial number", KLREPORT_SERIAL, false},
    {"Firmware", KLREPORT_FIRMWARE, false},
    {"Tube of the firmware", KLREPORT_FW_TUBE, false},
    {"Tube of the calibration", KLREPORT_CAL_TUBE, false},
    {"Device type", KLREPORT_DEVICE_TYPE, false},
    {"Flags", KLREPORT_FLAGS, false},
    {"Hardware", KLREPORT_HW_INFO, false},
    {"Status", KLREPORT_STATUS, false},
    {"Dump date", KLREPORT_DUMP_DATE, false},
    {"Dump time", KLREPORT_DUMP_TIME, false},
    {"Version line", KLREPORT_DUMP_INFO, true},
    {"Analyser", KLREPORT_ANALYSER, true},
};

void write_device(pictures_state& ps) {
  const summary_s& s = summary(ps);
  put(ps, "<section id=\"device\">\n<h2>Device</h2>\n<dl>\n");
  for (const device_row_s& row : kDeviceRows) {
    put(ps, "<dt>");
    put(ps, row.label);
    put(ps, row.mono ? "</dt><dd class=\"mono\">" : "</dt><dd>");
    put_device(ps, row.field);
    put(ps, "</dd>\n");
  }
  put(ps, "<dt>Valid log bytes</dt><dd>");
  if (s.has_valid_bytes) {
    sink_put_unsigned(ps.text->sink, s.valid_bytes);
  } else {
    put(ps, "<span class=\"none\">not reported</span>");
  }
  put(ps, "</dd>\n");
  if (s.bad_data > 0) {
    put(ps, "<dt>Bad data</dt><dd>");
    sink_put_unsigned(ps.text->sink, s.bad_data);
    put(ps, s.bad_data == 1 ? " value" : " values");
    put(ps, " the analysis carried on without (see <a href=\"#events\">Events</a>)</dd>\n");
  }
  put(ps, "</dl>\n</section>\n");
}

// ---------------------------------------------------------------- summary

void open_tile(pictures_state& ps, const char* key) {
  put(ps, "<div class=\"tile\"><div class=\"k\">");
  put(ps, key);
  put(ps, "</div><div class=\"v\">");
}

void tile_note(pictures_state& ps) { put(ps, "</div><div class=\"n\">"); }
void close_tile(pictures_state& ps) { put(ps, "</div></div>\n"); }

void write_rate_tiles(pictures_state& ps, const summary_s& s) {
  double mean = 0;
  open_tile(ps, "Mean dose rate");
  if (summary_mean_usv_h(s, &mean)) {
    put_significant(ps, mean);
    put(ps, " \xC2\xB5Sv/h");
    tile_note(ps);
    put(ps, "weighted by interval \xC2\xB7 min ");
    put_significant(ps, s.min_usv_h);
  } else {
    put(ps, "\xE2\x80\x94");
    tile_note(ps);
    put(ps, "no row with a dose rate");
  }
  close_tile(ps);
  open_tile(ps, "Largest dose rate");
  if (s.rows_with_rate > 0) {
    put_significant(ps, s.max_usv_h);
    put(ps, " \xC2\xB5Sv/h");
    tile_note(ps);
    put(ps, "interval ending ");
    put_time(ps, s.max_time);
  } else {
    put(ps, "\xE2\x80\x94");
  }
  close_tile(ps);
  double dose = 0;
  open_tile(ps, "Dose");
  if (summary_dose_usv(s, &dose)) {
    put_significant(ps, dose);
    put(ps, " \xC2\xB5Sv");
    tile_note(ps);
    put(ps, "rate \xC3\x97 interval, over the rows with a rate");
  } else {
    put(ps, "\xE2\x80\x94");
  }
  close_tile(ps);
}

void write_count_tiles(pictures_state& ps, const summary_s& s) {
  open_tile(ps, "Alarms");
  sink_put_unsigned(ps.text->sink, std::uint64_t{s.dose_alarms} + s.dose_rate_alarms);
  tile_note(ps);
  sink_put_unsigned(ps.text->sink, s.dose_alarms);
  put(ps, " dose, ");
  sink_put_unsigned(ps.text->sink, s.dose_rate_alarms);
  put(ps, " dose-rate \xC2\xB7 ");
  sink_put_unsigned(ps.text->sink, s.overflows);
  put(ps, s.overflows == 1 ? " overflow" : " overflows");
  close_tile(ps);
  open_tile(ps, "Gaps in the log");
  sink_put_unsigned(ps.text->sink, s.gaps);
  tile_note(ps);
  sink_put_unsigned(ps.text->sink, s.new_timestamps);
  put(ps, s.new_timestamps == 1 ? " new timestamp, " : " new timestamps, ");
  sink_put_unsigned(ps.text->sink, s.stops);
  put(ps, s.stops == 1 ? " stop" : " stops");
  close_tile(ps);
}

void write_summary(pictures_state& ps) {
  const summary_s& s = summary(ps);
  put(ps, "<section id=\"summary\">\n<h2>Summary</h2>\n<div class=\"tiles\">\n");
  std::int64_t span = 0;
  open_tile(ps, "Span");
  if (summary_span(s, &span)) {
    put_span(ps, span);
    tile_note(ps);
    put_time(ps, s.first_start);
    put(ps, " \xE2\x80\x93<br>");
    put_time(ps, s.last_end);
  } else {
    put(ps, "\xE2\x80\x94");
    tile_note(ps);
    put(ps, "no data rows");
  }
  close_tile(ps);
  open_tile(ps, "Rows");
  sink_put_unsigned(ps.text->sink, s.rows);
  tile_note(ps);
  sink_put_unsigned(ps.text->sink, s.rows_with_rate);
  put(ps, " with a dose rate \xC2\xB7 ");
  sink_put_unsigned(ps.text->sink, s.pulses);
  put(ps, " pulses");
  close_tile(ps);
  write_rate_tiles(ps, s);
  write_count_tiles(ps, s);
  open_tile(ps, "Result");
  put(ps, result_word(s));
  tile_note(ps);
  if (s.code == KLREPORT_OK) {
    put(ps, "the whole log was decoded");
  } else if (s.salvaged) {
    sink_put_stop(ps, s);
  } else if (stop_is_not_transcript(s)) {
    put(ps, not_transcript_reason(s));
  } else {
    sink_put_markup(ps, s.message);
  }
  close_tile(ps);
  put(ps, "</div>\n</section>\n");
}

// ---------------------------------------------------------------- plot

void write_plot(pictures_state& ps) {
  put(ps, "<section id=\"plot\">\n<h2>Dose rate</h2>\n<figure id=\"plotfig\">\n");
  plot_write(ps, plot_form_E::embedded);
  put(ps, "<div id=\"tip\" hidden></div>\n</figure>\n<script type=\"application/json\" id=\"plotcols\">");
  plot_write_columns(ps);
  put(ps, "</script>\n<script>");
  put(ps, kScript);
  put(ps, "</script>\n</section>\n");
}

// ---------------------------------------------------------------- events

// One event: a dot of its kind, what happened, and the text the reports give.
void open_event(pictures_state& ps, const char* kind, bool timed, std::int64_t t) {
  ++ps.page.events;
  put(ps, "<tr><td>");
  if (timed) {
    put_time(ps, t);
  } else {
    put(ps, "<span class=\"none\">before the first timestamp</span>");
  }
  put(ps, "</td><td><span class=\"dot ");
  put(ps, kind);
  put(ps, "\"></span>");
}

void event_report_text(pictures_state& ps) { put(ps, "</td><td class=\"mono\">"); }
void close_event(pictures_state& ps) { put(ps, "</td></tr>\n"); }

void clock_event(pictures_state& ps, const char* kind, const char* what, const char* report_text) {
  open_event(ps, kind, ps.page.has_clock, ps.page.clock);
  put(ps, what);
  event_report_text(ps);
  put(ps, report_text);
  close_event(ps);
}

void on_event_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  ps.page.has_clock = true;
  ps.page.clock = row->time;
}

void on_event_timestamp(void* user, std::int64_t time) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  ps.page.has_clock = true;
  ps.page.clock = time;
  open_event(ps, "ts", true, time);
  put(ps, "New timestamp");
  event_report_text(ps);
  put(ps, "New timestamp");
  close_event(ps);
}

void on_event_interval(void* user, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  open_event(ps, "pi", ps.page.has_clock, ps.page.clock);
  if (seconds == 0) {
    put(ps, "Logging stopped");
    event_report_text(ps);
    put(ps, "Protocol has been stopped");
  } else {
    put(ps, "Logging interval ");
    put_interval(ps, seconds);
    event_report_text(ps);
    put(ps, "Protocol interval now ");
    sink_put_unsigned(ps.text->sink, seconds);
    put(ps, " sec");
  }
  close_event(ps);
}

void on_event_oob(void* user, std::int64_t time, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  open_event(ps, "pi", true, time + static_cast<std::int64_t>(seconds));
  put(ps, "One interval of ");
  put_interval(ps, seconds);
  event_report_text(ps);
  put(ps, "OOB protocol interval of ");
  sink_put_unsigned(ps.text->sink, seconds);
  put(ps, " sec");
  close_event(ps);
}

void on_event_overflow(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  clock_event(ps, "ov", "Dose-rate overflow", "dH/dt overflowed");
}
void on_event_dose_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  clock_event(ps, "da", "Dose alarm", "H alarm fired");
}
void on_event_rate_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  clock_event(ps, "ra", "Dose-rate alarm", "dH/dt alarm fired");
}

void on_event_cds(void* user, std::uint8_t cds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  open_event(ps, "cds", ps.page.has_clock, ps.page.clock);
  put(ps, cds == 0 ? "First calibration set in use" : "Second calibration set in use");
  event_report_text(ps);
  put(ps, "CDS changed: ");
  sink_put_unsigned(ps.text->sink, cds);
  close_event(ps);
}

const char* bad_data_text(std::int32_t kind) {
  switch (kind) {
    case KLREPORT_BAD_SERIAL: return "serial number out of range";
    case KLREPORT_BAD_TIME: return "time of day of a log timestamp out of range; 01:23:44 taken instead";
    case KLREPORT_BAD_DATE: return "date of a log timestamp out of range; 1986-04-26 taken instead";
    case KLREPORT_BAD_TUBE: return "tube letter of the version not known; tube unknown";
    case KLREPORT_BAD_TYPE: return "device-type letter of the version not known; type unknown";
    case KLREPORT_BAD_FLAGS: return "flags of the version too short; flags unknown";
    case KLREPORT_BAD_FLAGS_BYTE1: return "first flag byte of the dump not known";
    case KLREPORT_BAD_FLAGS_BYTE2: return "second flag byte of the dump not known";
    default: return "a value the analysis carried on without";
  }
}

// A set-back, at the log's clock as the timestamp before it set it.
void on_event_anomaly(void* user, const klreport_anomaly* anomaly) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  if (anomaly->kind != KLREPORT_CLOCK_BACKWARDS) return;
  open_event(ps, "back", ps.page.has_clock, ps.page.clock);
  put(ps, "Clock set back by ");
  put_span(ps, anomaly->seconds);
  event_report_text(ps);
  put(ps, "<span class=\"none\">not in the reports</span>");
  close_event(ps);
}

void on_event_bad_data(void* user, std::int32_t kind, std::uint8_t) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  const bool in_log = kind == KLREPORT_BAD_TIME || kind == KLREPORT_BAD_DATE;
  open_event(ps, "bad", in_log && ps.page.has_clock, ps.page.clock);
  put(ps, "Bad data: ");
  put(ps, bad_data_text(kind));
  event_report_text(ps);
  put(ps, "Bad data");
  close_event(ps);
}

klreport_records event_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.bad_data = on_event_bad_data;
  r.row = on_event_row;
  r.interval_changed = on_event_interval;
  r.new_timestamp = on_event_timestamp;
  r.oob_interval = on_event_oob;
  r.dose_rate_overflow = on_event_overflow;
  r.dose_alarm = on_event_dose_alarm;
  r.dose_rate_alarm = on_event_rate_alarm;
  r.cds_changed = on_event_cds;
  r.anomaly = on_event_anomaly;
  return r;
}

std::uint32_t event_count(const summary_s& s) {
  return s.bad_data + s.new_timestamps + s.interval_changes + s.oob_intervals + s.overflows + s.dose_alarms +
         s.dose_rate_alarms + s.cds_changes + s.clock_backwards.count;
}

void write_events(pictures_state& ps, record_run_fn run, void* context) {
  const std::uint32_t events = event_count(summary(ps));
  put(ps, "<section id=\"events\">\n<h2>Events</h2>\n");
  if (events == 0) {
    put(ps, "<p class=\"none\">The log holds no events.</p>\n</section>\n");
    return;
  }
  if (events > kOpenEvents) {
    put(ps, "<details><summary><span class=\"d\">");
    sink_put_unsigned(ps.text->sink, events);
    put(ps, " events</span><span class=\"m\">show them all</span></summary>\n");
  }
  put(ps,
      "<div class=\"tw\"><table>\n<thead><tr><th>Time (UTC)</th><th>Event</th><th>In the reports</th></tr></thead>"
      "\n<tbody>\n");
  ps.page.has_clock = false;
  const klreport_records records = event_records();
  run(context, &records, nullptr);
  put(ps, "</tbody></table></div>\n");
  if (events > kOpenEvents) put(ps, "</details>\n");
  put(ps,
      "<p class=\"note\">Alarms, overflows, interval and calibration-set changes carry the time of the data row "
      "before them; an out-of-band interval the time it ends.</p>\n</section>\n");
}

// ---------------------------------------------------------------- rows

constexpr char kTableHead[] =
    "<div class=\"tw\"><table>\n<thead><tr><th>Time (UTC)</th><th class=\"num\">Pulses</th>"
    "<th class=\"num\">Interval (s)</th><th class=\"num\">Counts/min</th>"
    "<th class=\"num\">Dose rate (\xC2\xB5Sv/h)</th>";

void open_group(pictures_state& ps) {
  const day_group_s& g = ps.page.group[ps.page.group_at];
  const bool open = summary(ps).rows <= kOpenRows;
  put(ps, open ? "<details open><summary><span class=\"d\">" : "<details><summary><span class=\"d\">");
  put_date(ps, g.day);
  put(ps, "</span><span class=\"m\">");
  put_time_on(ps, g.first_end, g.day);
  put(ps, " \xE2\x80\x93 ");
  put_time_on(ps, g.last_end, g.day);
  put(ps, " \xC2\xB7 ");
  sink_put_unsigned(ps.text->sink, g.rows);
  put(ps, g.rows == 1 ? " row" : " rows");
  if (g.with_rate > 0) {
    put(ps, " \xC2\xB7 max ");
    put_significant(ps, g.max);
    put(ps, " \xC2\xB5Sv/h");
  }
  put(ps, "</span></summary>\n");
  put(ps, kTableHead);
  put(ps, ps.page.show_sets ? "<th class=\"num\">Set</th></tr></thead>\n<tbody>\n" : "</tr></thead>\n<tbody>\n");
  ps.page.group_open = true;
  ps.page.group_left = g.rows;
}

void close_group(pictures_state& ps) {
  if (!ps.page.group_open) return;
  put(ps, "</tbody></table></div></details>\n");
  ps.page.group_open = false;
  ++ps.page.group_at;
}

// The group a row or an event goes into: a row that the open group has no
// room for opens the next group; an event stays in the open group, and one
// before the first row opens the first.
bool enter_group(pictures_state& ps, bool for_row) {
  if (for_row && ps.page.group_open && ps.page.group_left == 0 && ps.page.group_at + 1 < ps.page.groups)
    close_group(ps);
  if (!ps.page.group_open && ps.page.group_at < ps.page.groups) open_group(ps);
  return ps.page.group_open;
}

void on_table_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  if (!enter_group(ps, true)) return;
  const day_group_s& g = ps.page.group[ps.page.group_at];
  put(ps, "<tr class=\"r\"><td>");
  put_time_on(ps, row->time, g.day);
  put(ps, "<td class=\"num\">");
  sink_put_unsigned(ps.text->sink, row->pulses);
  put(ps, "<td class=\"num\">");
  sink_put_unsigned(ps.text->sink, row->interval);
  put(ps, "<td class=\"num\">");
  sink_put_fixed(ps.text->sink, static_cast<double>(row->pulses) * 60.0 / row->interval, 1);
  if (row->has_rate != 0) {
    put(ps, "<td class=\"num\">");
    sink_put_fixed6(ps.text->sink, row->usv_h);
  } else {
    put(ps, "<td class=\"num nan\" title=\"no dose rate for this count rate\">\xE2\x80\x94");
  }
  if (ps.page.show_sets) put(ps, row->cds == 0 ? "<td class=\"num\">1st" : "<td class=\"num\">2nd");
  put(ps, "</tr>\n");
  if (ps.page.group_left > 0) --ps.page.group_left;
}

// Events between the rows, as a line across the table.
void table_event(pictures_state& ps, const char* kind, const char* what) {
  if (!enter_group(ps, false)) return;
  put(ps, "<tr class=\"e\"><td colspan=\"");
  put(ps, ps.page.show_sets ? "6" : "5");
  put(ps, "\"><span class=\"dot ");
  put(ps, kind);
  put(ps, "\"></span>");
  put(ps, what);
}

void on_table_timestamp(void* user, std::int64_t time) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  table_event(ps, "ts", "New timestamp ");
  if (!ps.page.group_open) return;
  put_time(ps, time);
  put(ps, "</tr>\n");
}

void on_table_interval(void* user, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  table_event(ps, "pi", seconds == 0 ? "Logging stopped" : "Logging interval ");
  if (!ps.page.group_open) return;
  if (seconds != 0) put_interval(ps, seconds);
  put(ps, "</tr>\n");
}

void on_table_oob(void* user, std::int64_t, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  table_event(ps, "pi", "Next interval ");
  if (!ps.page.group_open) return;
  put_interval(ps, seconds);
  put(ps, "</tr>\n");
}

void simple_table_event(pictures_state& ps, const char* kind, const char* what) {
  table_event(ps, kind, what);
  if (ps.page.group_open) put(ps, "</tr>\n");
}

void on_table_overflow(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  simple_table_event(ps, "ov", "Dose-rate overflow");
}
void on_table_dose_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  simple_table_event(ps, "da", "Dose alarm");
}
void on_table_rate_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  simple_table_event(ps, "ra", "Dose-rate alarm");
}
void on_table_cds(void* user, std::uint8_t cds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  simple_table_event(ps, "cds", cds == 0 ? "First calibration set in use" : "Second calibration set in use");
}

void on_table_anomaly(void* user, const klreport_anomaly* anomaly) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  if (anomaly->kind != KLREPORT_CLOCK_BACKWARDS) return;
  table_event(ps, "back", "Clock set back by ");
  if (!ps.page.group_open) return;
  put_span(ps, anomaly->seconds);
  put(ps, "</tr>\n");
}

klreport_records table_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.row = on_table_row;
  r.interval_changed = on_table_interval;
  r.new_timestamp = on_table_timestamp;
  r.oob_interval = on_table_oob;
  r.dose_rate_overflow = on_table_overflow;
  r.dose_alarm = on_table_dose_alarm;
  r.dose_rate_alarm = on_table_rate_alarm;
  r.cds_changed = on_table_cds;
  r.anomaly = on_table_anomaly;
  return r;
}

void write_rows(pictures_state& ps, record_run_fn run, void* context) {
  const summary_s& s = summary(ps);
  put(ps, "<section id=\"data\">\n<h2>Data rows</h2>\n");
  if (s.rows == 0) {
    put(ps, "<p class=\"none\">The log holds no data rows.</p>\n</section>\n");
    return;
  }
  put(ps, "<p class=\"note\" style=\"margin:0 0 6px\">");
  sink_put_unsigned(ps.text->sink, s.rows);
  put(ps, s.rows == 1 ? " row" : " rows");
  put(ps, s.rows <= kOpenRows ? " by day; a row's time is the end of its interval."
                              : " by day; open a day to see its rows. A row's time is the end of its interval.");
  put(ps, "</p>\n");
  ps.page.show_sets = s.cds_changes > 0;
  ps.page.group_at = 0;
  ps.page.group_open = false;
  const klreport_records records = table_records();
  run(context, &records, nullptr);
  close_group(ps);
  put(ps, "</section>\n");
}

void write_footer(pictures_state& ps) {
  put(ps,
      "<footer>Made by klreport from the detector's readout transcript. Times are UTC, the detector's clock. "
      "Device text is shown as Latin-1.</footer>\n</main>\n</body>\n</html>\n");
}

}  // namespace

std::int32_t html_report(pictures_state& ps, record_run_fn run, void* context) {
  std::memset(&ps.page, 0, sizeof ps.page);
  ps.page.plot_scan = plot_scan_records();
  klreport_records scan = ps.page.plot_scan;
  scan.row = on_scan_row;
  const std::int32_t code = plot_runs(ps, run, context, &scan);
  write_head(ps);
  write_header(ps);
  write_device(ps);
  write_summary(ps);
  write_plot(ps);
  write_events(ps, run, context);
  write_rows(ps, run, context);
  write_footer(ps);
  return code;
}

}  // namespace klreport
