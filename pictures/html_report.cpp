#include "pictures/html_report.h"

#include <cmath>
#include <cstring>

#include "formats/counting.h"
#include "formats/format_state.h"
#include "formats/shortest_cache.h"
#include "formats/shortest_decimal.h"
#include "formats/sink_writer.h"
#include "formats/summary.h"
#include "formats/utc_text.h"
#include "pictures/markup_text.h"
#include "pictures/page_script.h"
#include "pictures/picture_state.h"
#include "pictures/rate_axis.h"
#include "pictures/record_log.h"
#include "pictures/stop_text.h"
#include "pictures/svg_plot.h"
#include "pictures/time_axis.h"
#include "pictures/value_text.h"
#include "report/decimal.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

// Up to this many rows every day is shown open; longer logs start folded.
constexpr std::uint32_t kOpenRows = 300;
// Longer event lists start folded too.
constexpr std::uint32_t kOpenEvents = 60;
// Events listed one by one; a log of alarms by the ten thousand lists its
// first ones and counts the rest by kind, so that the page stays small.
constexpr std::uint32_t kMaxListedEvents = 2000;
// More days than this fill the day table's box to its full height on any
// screen up to 1600 px high: 75 % of that over rows of about 29 px.
constexpr std::size_t kLongDays = 42;

constexpr char kStyle[] =
    ":root{color-scheme:light dark;--bg:#f4f5f7;--card:#fff;--fg:#1d2530;--muted:#5c6776;--line:#e2e6ec;"
    "--soft:#f6f7f9;--accent:#1668c7;--ok:#2b8a3e;--bad:#c92a2a;--ra:#d7263d;--da:#8338c4;--ov:#e8710a;"
    "--cds:#2b8a3e;--pi:#7f8a99}"
    "@media screen and (prefers-color-scheme:dark){:root{--bg:#0d1015;--card:#14181f;--fg:#e3e8ef;"
    "--muted:#9aa5b4;--line:#2a313b;--soft:#191e26;--accent:#5eaaff;--ok:#5ccf75;--bad:#ff7b7b;--ra:#ff6b7d;"
    "--da:#c18cff;--ov:#ffa24d;--cds:#5ccf75;--pi:#8d99a8}}"
    "*{box-sizing:border-box}[hidden]{display:none!important}"
    "body{margin:0;background:var(--bg);color:var(--fg);"
    "font:15px/1.5 system-ui,-apple-system,'Segoe UI',Roboto,'DejaVu Sans',sans-serif}"
    "main{max-width:1010px;margin:0 auto;padding:18px 20px 40px}"
    "h1{font-size:25px;margin:0 0 4px;font-weight:650;letter-spacing:-.01em}"
    "h2{font-size:18px;margin:0 0 10px}"
    ".sub{color:var(--muted);margin:0}"
    ".badge{display:inline-block;padding:0 10px;border-radius:999px;font-size:13px;font-weight:600;"
    "vertical-align:4px;margin-left:10px;border:1px solid}"
    ".badge.ok{color:var(--ok)}.badge.bad{color:var(--bad)}"
    "nav{margin:12px 0 14px;display:flex;gap:6px;flex-wrap:wrap}"
    "nav a{color:var(--accent);text-decoration:none;padding:2px 12px;border-radius:999px;background:var(--card);"
    "border:1px solid var(--line);font-size:14px}"
    "nav a:hover{border-color:var(--accent)}"
    "section{background:var(--card);border:1px solid var(--line);border-radius:10px;padding:14px 20px;"
    "margin:0 0 14px}"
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
    "figure.live>svg.klplot{display:none}#plotlive svg{width:100%;height:auto;touch-action:pan-y;user-select:none}"
    "#plotfig:focus-visible{outline:2px solid var(--accent)}"
    "#plotlive text{fill:var(--muted);font-size:12px}#plotlive .yl{text-anchor:end}#plotlive .xl{text-anchor:middle}"
    "#plotlive .end{text-anchor:end}#plotlive .start{text-anchor:start}#plotlive .grid{stroke:var(--line)}#plotlive "
    ".axis{stroke:var(--muted);fill:none}"
    "#plotlive .env{stroke:var(--accent);stroke-opacity:.35}#plotlive "
    ".band{fill:var(--accent);fill-opacity:.14}#plotlive .rate{fill:none;stroke:var(--accent);"
    "stroke-width:1.6;stroke-linejoin:round}#plotlive .bar{fill:var(--accent);fill-opacity:.55}"
    "#plotlive .maxl{stroke:var(--ra);stroke-width:2}#plotlive .gap{fill:var(--muted);fill-opacity:.13}"
    "#plotlive .gapl{text-anchor:middle;font-size:11px}#plotlive .sel{fill:var(--accent);fill-opacity:.15}"
    "#plotlive .guide{stroke-dasharray:3 3}#plotlive .ev{fill:var(--pi)}#plotlive .ev.ra{fill:var(--ra)}"
    "#plotlive .ev.da{fill:var(--da)}#plotlive .ev.ov{fill:var(--ov)}#plotlive .ev.cds{fill:var(--cds)}"
    "#plotlive .ev.ts{fill:var(--accent)}#plotlive .evn{font-size:11px}"
    ".zbar{display:flex;flex-wrap:wrap;gap:6px 10px;align-items:center;margin:0 0 8px;font-size:14px}"
    ".zbar button,.zbar select,.zbar input{font:inherit;color:inherit;background:var(--soft);"
    "border:1px solid var(--line);border-radius:6px;padding:2px 8px}.zbar .hint{color:var(--muted);font-size:13px}"
    "tr.jump{cursor:pointer}tr.picked td{background:var(--soft);outline:2px solid var(--accent)}"
    "#tip{position:absolute;pointer-events:none;background:var(--fg);color:var(--card);font-size:12.5px;"
    "padding:3px 9px;border-radius:6px;white-space:nowrap;transform:translate(-50%,-130%);z-index:2}"
    "#tip span{opacity:.8}"
    "table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}"
    "th,td{padding:3px 12px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}"
    "th{font-size:13px;color:var(--muted);font-weight:600;background:var(--card);position:sticky;top:0}"
    ".num,table.rows td+td{text-align:right}"
    "tbody tr:hover td{background:var(--soft)}"
    "tr.e td{color:var(--muted);font-size:13.5px;background:var(--soft)}"
    ".nan{color:var(--muted)}"
    ".note{color:var(--muted);font-size:13.5px;margin:10px 0 0}"
    "details{border:1px solid var(--line);border-radius:8px;margin:8px 0}"
    "summary{cursor:pointer;padding:7px 14px}"
    "summary .d{font-weight:600;margin-right:12px}summary .m{color:var(--muted);font-size:14px}"
    "details[open]>summary{border-bottom:1px solid var(--line)}"
    ".tw{max-height:75vh;overflow:auto}"
    // Off screen, a long day table and the folded days are not laid out:
    // they keep the size they last had, or the one given here, a folded
    // day's inside its border.
    ".tw.long{content-visibility:auto;contain-intrinsic-size:auto 75vh}"
    "#data>details:not([open]){content-visibility:auto;contain-intrinsic-size:auto 36.5px}"
    // Inside, as that clips what is drawn beyond the day's box.
    "#data>details>summary:focus-visible{outline:2px solid var(--accent);outline-offset:-2px}"
    ".dot{display:inline-block;width:9px;height:9px;border-radius:50%;margin-right:8px;background:var(--pi)}"
    ".dot.ra{background:var(--ra)}.dot.da{background:var(--da)}.dot.ov{background:var(--ov)}"
    ".dot.cds{background:var(--cds)}.dot.ts{background:var(--accent)}.dot.bad{background:var(--bad)}"
    "footer{color:var(--muted);font-size:13px;text-align:center}"
    "#device>details{border:none;margin:0}#device>details>summary{padding:0;display:flex;gap:12px;align-items:baseline;"
    "flex-wrap:wrap}#device h2{display:inline;margin:0}#device>details[open]>summary{border:none;margin:0 0 12px}"
    "#analyser{overflow-wrap:anywhere}"
    ".tiles{grid-template-columns:repeat(auto-fill,minmax(170px,1fr));gap:10px}.tile{padding:8px 12px}"
    ".tile .v{font-size:18px}.tile .u{font-size:13px;font-weight:500;color:var(--muted)}.tile .flag{color:var(--bad)}"
    ".tile.wide{grid-column:span 2}"
    "@media (max-width:600px){main{padding:14px 8px 30px;display:flex;flex-direction:column}header{order:-3}"
    "nav{order:-2}#plot{order:-1}section{padding:12px 10px}h1{font-size:21px}"
    ".tiles{grid-template-columns:1fr 1fr;gap:8px}.tile .v{font-size:17px}th,td{padding:3px 6px}"
    "table{font-size:13.5px}.zbar .hint{display:none}dl{grid-template-columns:1fr;gap:0}dd{margin:0 0 6px}"
    // A day's summary takes two lines there.
    "#data>details:not([open]){contain-intrinsic-size:auto 59px}}"
    "@media print{:root{--bg:#fff;--card:#fff;--soft:#fff}body{font-size:10.5pt}nav,#tip,#plotlive,.zbar{display:none}"
    "figure.live>svg.klplot{display:block}"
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

// The rows of a merged log that its readouts disagree on.
constexpr char kConflictStyle[] = "tr.cf td:first-child{box-shadow:inset 3px 0 var(--warn)}tr.cf td{color:var(--warn)}";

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
    g.usv_h_seconds += static_cast<double>(row.usv_h) * row.interval;
    g.rate_seconds += row.interval;
  }
}

void on_scan_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  ps.page.plot_scan.row(user, row);
  group_row(ps, *row);
  period_row(&ps.page.day_sum, *row);
}

// The days as the scan closes them, for the day table and the plot's daily
// means; a log that changes its day more often than they are kept has them
// summed again for the plot.
void keep_day(void* user, const period_s& day) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  if (ps.page.days < kMaxDayPeriods) {
    ps.day[ps.page.days++] = day;
  } else {
    ps.page.days_dropped = true;
  }
}

// ---------------------------------------------------------------- small writers

// A text of a length known when the page is built, such as a literal: no
// search for its end, and a short one copied in place.
template <std::size_t N>
void put(pictures_state& ps, const char (&text)[N]) {
  sink_s& k = ps.text->sink;
  if (N - 1 > kSinkChunkCapacity - k.fill) return sink_put(k, text, N - 1);
  std::memcpy(k.chunk + k.fill, text, N - 1);
  k.fill += N - 1;
}

void put_text(pictures_state& ps, const char* text) { sink_put(ps.text->sink, text); }

// A value with the figures its counting supports, and its uncertainty to
// the same place where it has one (`sigma` below 0: none): "0.102 ± 0.010".
void put_value(pictures_state& ps, double v, double sigma) {
  char* o = sink_reserve(ps.text->sink, kValueTextCapacity);
  sink_commit(ps.text->sink, put_value_text(o, v, sigma));
}

void put_significant(pictures_state& ps, double v) { put_value(ps, v, -1); }

// A dose in the unit that keeps it readable: µSv, mSv or Sv.
// The unit after a value, in a tile smaller than the value.
void put_unit(pictures_state& ps, const char* unit, bool in_tile) {
  put_text(ps, in_tile ? "<span class=\"u\">" : "");
  put_text(ps, unit);
  put_text(ps, in_tile ? "</span>" : "");
}

void put_dose(pictures_state& ps, double usv, double sigma = -1, bool in_tile = false) {
  const char* unit = " \xC2\xB5Sv";
  double scale = 1;
  if (usv >= 1e6) {
    scale = 1e6;
    unit = " Sv";
  } else if (usv >= 1e3) {
    scale = 1e3;
    unit = " mSv";
  }
  put_value(ps, usv / scale, sigma > 0 ? sigma / scale : -1);
  put_unit(ps, unit, in_tile);
}

void put_rate(pictures_state& ps, double usv_h, double sigma = -1, bool in_tile = false) {
  put_value(ps, usv_h, sigma);
  put_unit(ps, " \xC2\xB5Sv/h", in_tile);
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

const klreport_record_source* merged(pictures_state& ps);

void write_title_text(pictures_state& ps) {
  put_text(ps, merged(ps) != nullptr ? "Timeline" : "Readout");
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
  put_text(ps, one ? " row at the start of the log: its time counts from 1970-01-01, so it is not plotted."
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

// A log merged from several readouts, which the page says it is.
const klreport_record_source* merged(pictures_state& ps) {
  const klreport_record_source* m = ps.text->merged;
  return m != nullptr && m->merged != 0 ? m : nullptr;
}

// "Merged from 3 readouts: 071b11918e0f, ... 1 row in conflict: ..."
void write_merged_note(pictures_state& ps, const klreport_record_source& m) {
  if (m.readouts == 0) {
    put(ps, "<b>No readout</b> in the history holds a row of this span.");
    return;
  }
  put(ps, "<b>Merged from ");
  sink_put_unsigned(ps.text->sink, m.readouts);
  put_text(ps, m.readouts == 1 ? " readout" : " readouts");
  put(ps, "</b>");
  if (m.readout_names_length > 0) {
    put(ps, ": ");
    sink_put_markup(ps, m.readout_names, m.readout_names_length);
  }
  put(ps, ". ");
  if (m.conflict_count == 0) {
    put(ps, "No row in conflict: where the readouts overlap, they agree.");
    return;
  }
  put(ps, "<b>");
  sink_put_unsigned(ps.text->sink, m.conflict_count);
  put_text(ps, m.conflict_count == 1 ? " row in conflict" : " rows in conflict");
  put(ps,
      "</b>: its readouts disagree on the pulses or the interval. The latest readout's value is shown, and the "
      "data rows mark it.");
}

bool has_notes(const summary_s& s) {
  for (const note_s& n : kNotes) {
    if (n.applies(s)) return true;
  }
  return false;
}

void write_notes(pictures_state& ps) {
  const summary_s& s = summary(ps);
  const klreport_record_source* m = merged(ps);
  if (!has_notes(s) && m == nullptr) return;
  put(ps, "<ul class=\"notes\" id=\"notes\">\n");
  if (m != nullptr) {
    put(ps, "<li>");
    write_merged_note(ps, *m);
    put(ps, "</li>\n");
  }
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
  if (has_notes(summary(ps)) || merged(ps) != nullptr) put(ps, kNotesStyle);
  if (merged(ps) != nullptr && merged(ps)->conflict_count > 0) put(ps, kConflictStyle);
  put(ps, "</style>\n</head>\n<body>\n<main>\n");
}

// What the rest of the page holds after the stop.
const char* stop_consequence(const summary_s& s) {
  // A dump is verified line by line before any row of it is decoded: a stop
  // in a dump line can leave the page without a row.
  if (!s.salvaged && s.rows == 0) return ". No data row was decoded before that, so none is shown.";
  if (!s.salvaged) return ". What the log held before that is shown.";
  if (stop_at_end_of_dump(s)) return ". The transcript ends inside the log dump; what its lines held is shown.";
  return ". The dump lines that verified are shown; the one that failed and every line after it are not decoded.";
}

// The banner of an input that holds no readout at all, in place of where the
// analysis stopped: nothing of it is a log, and its "end of dump reached"
// would send the reader looking for a missing answer.
void write_not_transcript_alert(pictures_state& ps, const summary_s& s) {
  put(ps, "<p class=\"alert\" id=\"stopped\">Not a readout transcript: ");
  put_text(ps, not_transcript_reason(s));
  put(ps, "</p>\n");
}

// The same words as the viewer's offer to decode the verified part.
void write_salvage_offer(pictures_state& ps, const summary_s& s) {
  put(ps, " The dump lines before line ");
  sink_put_unsigned(ps.text->sink, s.line);
  put(ps, " verified: decoding them gives ");
  sink_put_signed(ps.text->sink, ps.page.salvage_rows);
  put_text(ps, ps.page.salvage_rows == 1 ? " data row" : " data rows");
  put(ps, " (the command's --salvage).");
}

void write_stop_alert(pictures_state& ps) {
  const summary_s& s = summary(ps);
  if (s.code == KLREPORT_OK) return;
  if (stop_is_not_transcript(s)) return write_not_transcript_alert(ps, s);
  put_text(ps, s.salvaged ? "<p class=\"alert warn\" id=\"stopped\">" : "<p class=\"alert\" id=\"stopped\">");
  if (s.code == KLREPORT_ROW_OVERFLOW || s.code == KLREPORT_COL_OVERFLOW) {
    put(ps, "The transcript could not be read: ");
    sink_put_markup(ps, s.message);
  } else {
    sink_put_stop(ps, s);
  }
  put_text(ps, stop_consequence(s));
  if (ps.page.salvage_offer) write_salvage_offer(ps, s);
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
  put_text(ps, badge_class(s));
  put_text(ps, result_word(s));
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
  const bool readout = !stop_is_not_transcript(s);
  if (readout) {
    sink_put_unsigned(ps.text->sink, s.rows);
    put_text(ps, s.rows == 1 ? " data row" : " data rows");
  }
  put(ps, "</p>\n");
  write_stop_alert(ps);
  write_notes(ps);
  put(ps, "</header>\n");
  // An input that is no transcript has none of the sections to go to.
  if (!readout) return;
  put(ps,
      "<nav><a href=\"#summary\">Summary</a><a href=\"#plot\">Plot</a><a href=\"#events\">Events</a>"
      "<a href=\"#data\">Data</a><a href=\"#device\">Device</a></nav>\n");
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
    {"Dump date, as the device wrote it", KLREPORT_DUMP_DATE, false},
    {"Dump time, as the device wrote it", KLREPORT_DUMP_TIME, false},
    {"Version line", KLREPORT_DUMP_INFO, true},
};

void write_device(pictures_state& ps) {
  const summary_s& s = summary(ps);
  put(ps, "<section id=\"device\">\n<details><summary><h2>Device</h2><span class=\"m\">");
  const device_text_s* type = summary_device_text(s, KLREPORT_DEVICE_TYPE);
  if (type != nullptr) {
    sink_put_markup(ps, type->text, type->length);
    put(ps, " \xC2\xB7 ");
  }
  put(ps, "serial number, firmware, tubes, flags, hardware, status</span></summary>\n<dl>\n");
  for (const device_row_s& row : kDeviceRows) {
    put(ps, "<dt>");
    put_text(ps, row.label);
    put_text(ps, row.mono ? "</dt><dd class=\"mono\">" : "</dt><dd>");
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
    put_text(ps, s.bad_data == 1 ? " value" : " values");
    put(ps, " the analysis carried on without (see <a href=\"#events\">Events</a>)</dd>\n");
  }
  put(ps, "</dl>\n<p class=\"note mono\" id=\"analyser\">");
  put_device(ps, KLREPORT_ANALYSER);
  put(ps, "</p>\n</details>\n</section>\n");
}

// ---------------------------------------------------------------- summary

void open_tile(pictures_state& ps, const char* key, bool wide = false) {
  put_text(ps, wide ? "<div class=\"tile wide\"><div class=\"k\">" : "<div class=\"tile\"><div class=\"k\">");
  put_text(ps, key);
  put(ps, "</div><div class=\"v\">");
}

void tile_note(pictures_state& ps) { put(ps, "</div><div class=\"n\">"); }
void close_tile(pictures_state& ps) { put(ps, "</div></div>\n"); }

void write_rate_tiles(pictures_state& ps, const summary_s& s) {
  double mean = 0;
  double sigma = -1;
  open_tile(ps, "Mean dose rate");
  if (summary_mean_usv_h(s, &mean)) {
    if (!summary_mean_usv_h_sigma(s, &sigma)) sigma = -1;
    put_rate(ps, mean, sigma, true);
    tile_note(ps);
    put(ps, "weighted by interval \xC2\xB7 min ");
    put_value(ps, s.min_usv_h, s.min_usv_h_sigma);
  } else {
    put(ps, "\xE2\x80\x94");
    tile_note(ps);
    put(ps, "no row with a dose rate");
  }
  close_tile(ps);
  open_tile(ps, "Largest dose rate");
  if (s.rows_with_rate > 0) {
    put_rate(ps, s.max_usv_h, s.max_usv_h_sigma, true);
    tile_note(ps);
    put(ps, "until ");
    put_time(ps, s.max_time);
  } else {
    put(ps, "\xE2\x80\x94");
  }
  close_tile(ps);
  double dose = 0;
  open_tile(ps, "Dose");
  if (summary_dose_usv(s, &dose)) {
    put_dose(ps, dose, std::sqrt(s.usv_h_seconds_variance) / 3600.0, true);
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
  put_text(ps, s.overflows == 1 ? " overflow" : " overflows");
  close_tile(ps);
  open_tile(ps, "Gaps in the log");
  sink_put_unsigned(ps.text->sink, s.gaps);
  tile_note(ps);
  sink_put_unsigned(ps.text->sink, s.new_timestamps);
  put_text(ps, s.new_timestamps == 1 ? " new timestamp, " : " new timestamps, ");
  sink_put_unsigned(ps.text->sink, s.stops);
  put_text(ps, s.stops == 1 ? " stop" : " stops");
  close_tile(ps);
}

// The tube-health check: for a steady source the pulses of like rows
// spread as a Poisson law, an index of dispersion D near 1.
void write_counting_tile(pictures_state& ps, const dispersion_result_s& c) {
  open_tile(ps, "Tube health", true);
  if (c.windows == 0) {
    put(ps, "not tested");
    tile_note(ps);
    put(ps, "no run of 30 like rows, without events between them");
    close_tile(ps);
    return;
  }
  const std::uint32_t flagged = c.over + c.under;
  put_text(ps, flagged == 0 ? "D " : "<span class=\"flag\">D ");
  sink_put_fixed(ps.text->sink, c.dispersion, 2);
  put_text(ps, flagged == 0 ? "" : "</span>");
  tile_note(ps);
  put(ps, "index of dispersion, ");
  sink_put_unsigned(ps.text->sink, c.windows);
  put_text(ps, c.windows == 1 ? " window of " : " windows of ");
  if (c.min_rows != c.max_rows) {
    sink_put_unsigned(ps.text->sink, c.min_rows);
    put(ps, "\xE2\x80\x93");
  }
  sink_put_unsigned(ps.text->sink, c.max_rows);
  put(ps, " rows; ");
  if (flagged == 0) {
    put(ps, "none flagged, as a steady source gives");
  } else {
    sink_put_unsigned(ps.text->sink, flagged);
    put(ps, " flagged: ");
    if (c.over > 0) put(ps, "over-dispersed (noise or a varying source)");
    if (c.over > 0 && c.under > 0) put(ps, ", ");
    if (c.under > 0) put(ps, "under-dispersed (a saturated or stuck counter)");
  }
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
    put(ps, "first interval's start to last row's end");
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
  write_counting_tile(ps, s.counting);
  // A complete log says so in its badge; any other result needs its words.
  if (s.code == KLREPORT_OK) {
    put(ps, "</div>\n</section>\n");
    return;
  }
  open_tile(ps, "Result");
  put_text(ps, result_word(s));
  tile_note(ps);
  if (s.salvaged) {
    sink_put_stop(ps, s);
  } else if (stop_is_not_transcript(s)) {
    put_text(ps, not_transcript_reason(s));
  } else {
    sink_put_markup(ps, s.message);
  }
  close_tile(ps);
  put(ps, "</div>\n</section>\n");
}

// ---------------------------------------------------------------- plot

// The rows as the script draws them: end time (after the first, the seconds
// since the row before), interval, pulses, dose rate and its counting
// uncertainty to three figures (null without a rate), five numbers a row in
// one flat array.
// One row's five numbers made in place.
constexpr std::size_t kDataRowCapacity = 3 * 24 + kNumberCapacity + kRateLabelCapacity + 16;

template <std::size_t N>
char* put_at(char* o, const char (&text)[N]) {
  std::memcpy(o, text, N - 1);
  return o + N - 1;
}

char* put_signed_at(char* o, std::int64_t v) {
  if (v < 0) *o++ = '-';
  // The magnitude in unsigned arithmetic: -INT64_MIN does not fit an int64.
  return put_decimal(o, v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
}

// A row's uncertainty to three figures through the page's table of the
// texts made before.
char* put_data_sigma(pictures_state& ps, char* o, float sigma) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &sigma, sizeof bits);
  sigma_text_s& kept = ps.page.sigma_text[(bits * 0x9E3779B1U) >> 23];
  static_assert(kSigmaTextPlaces == 512, "the index takes the product's top nine bits");
  static_assert(kSigmaTextLength <= kRateLabelCapacity, "a kept text is copied whole into the row's room");
  if (kept.bits == bits && kept.length != 0) {
    std::memcpy(o, kept.text, kSigmaTextLength);
    return o + kept.length;
  }
  const std::size_t length = format_significant(o, sigma, 3);
  if (length <= kSigmaTextLength) {
    kept.bits = bits;
    kept.length = static_cast<std::uint8_t>(length);
    std::memcpy(kept.text, o, length);
  }
  return o + length;
}

void on_data_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  char* o = sink_reserve(ps.text->sink, kDataRowCapacity);
  if (!ps.page.data_first) *o++ = ',';
  o = put_signed_at(o, ps.page.data_first ? row->time : row->time - ps.page.data_time);
  ps.page.data_first = false;
  ps.page.data_time = row->time;
  o = put_decimal(put_at(o, ","), row->interval);
  o = put_decimal(put_at(o, ","), row->pulses);
  *o++ = ',';
  const bool rated = row->has_rate != 0;
  if (rated && row->usv_h > 0 && std::isfinite(row->usv_h)) {
    // A log repeats its rates: their texts are kept in the run's table.
    o = put_shortest_cached(&ps.text->json.shortest_cache, o, row->usv_h);
  } else {
    o = rated && std::isfinite(row->usv_h) ? put_shortest(o, row->usv_h) : put_at(o, "null");
  }
  *o++ = ',';
  if (!rated || row->usv_h_sigma < 0) {
    o = put_at(o, "null");
  } else {
    o = put_data_sigma(ps, o, row->usv_h_sigma);
  }
  sink_commit(ps.text->sink, o);
}

// The plot shows three figures, or those the uncertainty supports: five
// are plenty, and keep the periods of a long log small.
constexpr int kPeriodDigits = 5;
// More hours than this are not embedded: their means are the rows.
constexpr std::int64_t kMaxPlotHours = 10000;

// A period's five numbers with their digits, or null, each after a comma.
char* put_period_numbers(char* o, const period_s& p) {
  const double numbers[] = {p.mean_usv_h, p.mean_usv_h_sigma, p.max_usv_h, p.dose_usv, p.dose_usv_sigma};
  for (const double v : numbers) {
    *o++ = ',';
    if (p.rate_seconds > 0) {
      o += format_significant(o, v, kPeriodDigits);
    } else {
      o = put_at(o, "null");
    }
  }
  return o;
}

constexpr std::size_t kPeriodCapacity = 2 * 24 + 5 * (kRateLabelCapacity + 1) + 8;

// A period for the plot's means: start, mean and its uncertainty, the
// largest rate, the dose and its uncertainty, the rows (null where the
// period has no rate), made in place.
void put_period(void* user, const period_s& p) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  char* o = sink_reserve(ps.text->sink, kPeriodCapacity);
  if (!ps.page.data_first) *o++ = ',';
  ps.page.data_first = false;
  *o++ = '[';
  o = put_period_numbers(put_signed_at(o, p.start), p);
  *o++ = ',';
  o = put_decimal(o, p.rows);
  *o++ = ']';
  sink_commit(ps.text->sink, o);
}

void on_period_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  period_row(&ps.page.plot_sum, *row);
}

// The periods of one kind from a run of their own.
void write_periods(pictures_state& ps, record_run_fn run, void* context, period_E kind) {
  ps.page.data_first = true;
  period_begin(&ps.page.plot_sum, kind, put_period, &ps);
  klreport_records records{};
  records.size = sizeof records;
  records.row = on_period_row;
  record_log_run(ps, run, context, records);
  period_end(&ps.page.plot_sum);
}

void write_kept_periods(pictures_state& ps, const period_s* periods, std::size_t count) {
  ps.page.data_first = true;
  for (std::size_t i = 0; i < count; ++i) put_period(&ps, periods[i]);
}

void keep_month(void* user, const period_s& month) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  if (ps.page.months < kMaxMonthPeriods) {
    ps.page.month[ps.page.months++] = month;
  } else {
    ps.page.months_dropped = true;
  }
}

void on_hour_month_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  period_row(&ps.page.plot_sum, *row);
  period_row(&ps.page.month_sum, *row);
}

// The hours written as they close, with the months summed beside them in
// the same run; the days are the scan's.
void write_hours(pictures_state& ps, record_run_fn run, void* context) {
  ps.page.data_first = true;
  ps.page.months = 0;
  ps.page.months_dropped = false;
  period_begin(&ps.page.plot_sum, period_E::hour, put_period, &ps);
  period_begin(&ps.page.month_sum, period_E::month, keep_month, &ps);
  klreport_records records{};
  records.size = sizeof records;
  records.row = on_hour_month_row;
  record_log_run(ps, run, context, records);
  period_end(&ps.page.plot_sum);
  period_end(&ps.page.month_sum);
}

// The plot's hourly, daily and monthly means, in one run over the log where
// the days and months were kept.
void write_means(pictures_state& ps, record_run_fn run, void* context, bool hours) {
  if (hours) {
    put(ps, "\"hour\":[");
    write_hours(ps, run, context);
    put(ps, "],\"day\":[");
  } else {
    put(ps, "\"hour\":null,\"day\":[");
  }
  if (ps.page.days_dropped) {
    write_periods(ps, run, context, period_E::day);
  } else {
    write_kept_periods(ps, ps.day, ps.page.days);
  }
  put(ps, "],\"month\":[");
  if (!hours || ps.page.months_dropped) {
    write_periods(ps, run, context, period_E::month);
  } else {
    write_kept_periods(ps, ps.page.month, ps.page.months);
  }
}

constexpr char kPlotBarOpen[] =
    "<div class=\"zbar\" id=\"plotbar\" hidden><button type=\"button\" id=\"zreset\">Reset zoom</button>"
    "<button type=\"button\" id=\"zscale\">Log scale</button><select id=\"zmode\" aria-label=\"What to plot\">";

// What the plot can show, in the order of the menu; a merged log's
// plot_means picks the one it opens on (0, the rates, by default).
constexpr const char* kPlotModes[][2] = {
    {"rate", "Dose rate"},      {"hour", "Hourly means"},   {"day", "Daily means"},
    {"month", "Monthly means"}, {"dose", "Dose summed up"},
};

constexpr char kPlotBarClose[] =
    "</select>"
    "<label>From <input id=\"zfrom\" size=\"10\" placeholder=\"YYYY-MM-DD\" pattern=\"\\d{4}-\\d\\d-\\d\\d\">"
    "</label><label>to <input id=\"zto\" size=\"10\" placeholder=\"YYYY-MM-DD\" pattern=\"\\d{4}-\\d\\d-\\d\\d\">"
    "</label></div>\n";

constexpr char kPlotHint[] =
    "<p class=\"note zhint\" id=\"plothint\" hidden>Drag across the plot to zoom in, double-click it or press Reset "
    "to see all; the wheel or the \xE2\x86\x90 \xE2\x86\x92 keys move along the log, + and \xE2\x88\x92 zoom. "
    "A tap or the pointer shows the values; a click on an event shows its place and its row.</p>\n";

// Too many hours to embed their means: the plot's hourly view is off.
bool too_many_hours(pictures_state& ps) {
  std::int64_t span = 0;
  return summary_span(summary(ps), &span) && span / 3600 > kMaxPlotHours;
}

void write_plot_bar(pictures_state& ps) {
  const klreport_record_source* m = merged(ps);
  std::int32_t opens = m != nullptr && m->plot_means > 0 && m->plot_means <= 3 ? m->plot_means : 0;
  if (opens == 1 && too_many_hours(ps)) opens = 2;
  put(ps, kPlotBarOpen);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(sizeof kPlotModes / sizeof kPlotModes[0]); ++i) {
    put(ps, "<option value=\"");
    put_text(ps, kPlotModes[i][0]);
    put_text(ps, i == opens && i > 0 ? "\" selected>" : "\">");
    put_text(ps, kPlotModes[i][1]);
    put(ps, "</option>");
  }
  put(ps, kPlotBarClose);
}

void write_plot(pictures_state& ps, record_run_fn run, void* context) {
  put(ps, "<section id=\"plot\">\n<h2>Dose rate</h2>\n");
  write_plot_bar(ps);
  put(ps, "<figure id=\"plotfig\" tabindex=\"0\" data-unset=\"");
  sink_put_unsigned(ps.text->sink, summary(ps).clock_unset.count);
  put(ps, "\">\n<div id=\"plotlive\"></div>\n");
  plot_write(ps, plot_form_E::embedded);
  put(ps, "<div id=\"tip\" hidden></div>\n</figure>\n<script type=\"application/json\" id=\"plotrows\">[");
  ps.page.data_first = true;
  klreport_records records{};
  records.size = sizeof records;
  records.row = on_data_row;
  record_log_run(ps, run, context, records);
  put(ps, "]</script>\n<script type=\"application/json\" id=\"plotperiods\">{");
  write_means(ps, run, context, !too_many_hours(ps));
  put(ps, "]}</script>\n");
  put(ps, kPlotHint);
  put(ps, "</section>\n");
}

// ---------------------------------------------------------------- events

// The kinds that come by the thousand at one time.
constexpr std::uint8_t kRepeatOverflow = 0;
constexpr std::uint8_t kRepeatDoseAlarm = 1;
constexpr std::uint8_t kRepeatRateAlarm = 2;
constexpr const char* kRepeatDot[kRepeatKinds] = {"ov", "da", "ra"};
constexpr const char* kRepeatWhat[kRepeatKinds] = {"Dose-rate overflow", "Dose alarm", "Dose-rate alarm"};
constexpr const char* kRepeatReport[kRepeatKinds] = {"dH/dt overflowed", "H alarm fired", "dH/dt alarm fired"};

void repeat_add(repeat_s* r, std::uint8_t kind) {
  if (r->count[kind]++ == 0) r->order[r->kinds++] = kind;
}

// " ×3" after an event that came 3 times at once.
void put_times(pictures_state& ps, std::uint32_t n) {
  if (n < 2) return;
  put(ps, " \xC3\x97");
  sink_put_unsigned(ps.text->sink, n);
}

// One event line: a dot of its kind, what happened, and the text the reports
// give; `n` events when it stands for several. Its time, in seconds, lets the
// script find its place on the plot. False past the events that are listed.
bool open_event(pictures_state& ps, const char* kind, bool timed, std::int64_t t, std::uint32_t n = 1) {
  if (ps.page.listed >= kMaxListedEvents) {
    ps.page.unlisted += n;
    return false;
  }
  ++ps.page.listed;
  if (timed) {
    put(ps, "<tr data-t=\"");
    sink_put_signed(ps.text->sink, t);
    put(ps, "\"><td>");
    put_time(ps, t);
  } else {
    put(ps, "<tr><td><span class=\"none\">before the first timestamp</span>");
  }
  put(ps, "</td><td><span class=\"dot ");
  put_text(ps, kind);
  put(ps, "\"></span>");
  return true;
}

void event_report_text(pictures_state& ps) { put(ps, "</td><td class=\"mono\">"); }
void close_event(pictures_state& ps) { put(ps, "</td></tr>\n"); }

void flush_event_repeats(pictures_state& ps) {
  repeat_s& r = ps.page.event_repeats;
  for (std::size_t i = 0; i < r.kinds; ++i) {
    const std::uint8_t k = r.order[i];
    if (!open_event(ps, kRepeatDot[k], ps.page.has_clock, ps.page.clock, r.count[k])) continue;
    put_text(ps, kRepeatWhat[k]);
    put_times(ps, r.count[k]);
    event_report_text(ps);
    put_text(ps, kRepeatReport[k]);
    put_times(ps, r.count[k]);
    close_event(ps);
  }
  r = repeat_s{};
}

void on_event_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_event_repeats(ps);
  ps.page.has_clock = true;
  ps.page.clock = row->time;
}

void on_event_timestamp(void* user, std::int64_t time) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_event_repeats(ps);
  ps.page.has_clock = true;
  ps.page.clock = time;
  if (!open_event(ps, "ts", true, time)) return;
  put(ps, "New timestamp");
  event_report_text(ps);
  put(ps, "New timestamp");
  close_event(ps);
}

void on_event_interval(void* user, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_event_repeats(ps);
  if (!open_event(ps, "pi", ps.page.has_clock, ps.page.clock)) return;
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
  flush_event_repeats(ps);
  if (!open_event(ps, "pi", true, time + static_cast<std::int64_t>(seconds))) return;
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
  repeat_add(&ps.page.event_repeats, kRepeatOverflow);
}
void on_event_dose_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  repeat_add(&ps.page.event_repeats, kRepeatDoseAlarm);
}
void on_event_rate_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  repeat_add(&ps.page.event_repeats, kRepeatRateAlarm);
}

const char* set_in_use(std::uint8_t cds) { return cds == 0 ? "Calibration set 1 in use" : "Calibration set 2 in use"; }

void on_event_cds(void* user, std::uint8_t cds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_event_repeats(ps);
  if (!open_event(ps, "cds", ps.page.has_clock, ps.page.clock)) return;
  put_text(ps, set_in_use(cds));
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
  flush_event_repeats(ps);
  if (!open_event(ps, "back", ps.page.has_clock, ps.page.clock)) return;
  put(ps, "Clock set back by ");
  put_span(ps, anomaly->seconds);
  event_report_text(ps);
  put(ps, "<span class=\"none\">not in the reports</span>");
  close_event(ps);
}

void on_event_bad_data(void* user, std::int32_t kind, std::uint8_t) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_event_repeats(ps);
  const bool in_log = kind == KLREPORT_BAD_TIME || kind == KLREPORT_BAD_DATE;
  if (!open_event(ps, "bad", in_log && ps.page.has_clock, ps.page.clock)) return;
  put(ps, "Bad data: ");
  put_text(ps, bad_data_text(kind));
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

struct kind_count_s {
  std::uint32_t summary_s::*count;
  const char* one;
  const char* many;
};

constexpr kind_count_s kKindCounts[] = {
    {&summary_s::dose_rate_alarms, "dose-rate alarm", "dose-rate alarms"},
    {&summary_s::dose_alarms, "dose alarm", "dose alarms"},
    {&summary_s::overflows, "overflow", "overflows"},
    {&summary_s::new_timestamps, "new timestamp", "new timestamps"},
    {&summary_s::interval_changes, "interval record", "interval records"},
    {&summary_s::oob_intervals, "out-of-band interval", "out-of-band intervals"},
    {&summary_s::cds_changes, "calibration-set change", "calibration-set changes"},
    {&summary_s::bad_data, "bad value", "bad values"},
};

// "65535 dose-rate alarms · 2 new timestamps", the kinds the log has.
void put_kind_counts(pictures_state& ps, const summary_s& s) {
  const char* between = "";
  for (const kind_count_s& k : kKindCounts) {
    const std::uint32_t n = s.*k.count;
    if (n == 0) continue;
    put_text(ps, between);
    sink_put_unsigned(ps.text->sink, n);
    put(ps, " ");
    put_text(ps, n == 1 ? k.one : k.many);
    between = " \xC2\xB7 ";
  }
  if (s.clock_backwards.count > 0) {
    put_text(ps, between);
    sink_put_unsigned(ps.text->sink, s.clock_backwards.count);
    put_text(ps, s.clock_backwards.count == 1 ? " clock set back" : " clocks set back");
  }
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
    put(ps, " events</span><span class=\"m\">");
    put_kind_counts(ps, summary(ps));
    put(ps, "</span></summary>\n");
  }
  put(ps,
      "<div class=\"tw\"><table class=\"ev\">\n<thead><tr><th>Time (UTC)</th><th>Event</th><th>In the reports</th>"
      "</tr></thead>\n<tbody>\n");
  ps.page.has_clock = false;
  const klreport_records records = event_records();
  record_log_run(ps, run, context, records);
  flush_event_repeats(ps);
  put(ps, "</tbody></table></div>\n");
  if (events > kOpenEvents) put(ps, "</details>\n");
  if (ps.page.unlisted > 0) {
    put(ps, "<p class=\"note\">The first ");
    sink_put_unsigned(ps.text->sink, ps.page.listed);
    put(ps, " lines are listed; ");
    sink_put_unsigned(ps.text->sink, ps.page.unlisted);
    put_text(ps, ps.page.unlisted == 1 ? " more event is not. " : " more events are not. ");
    put(ps, "The CSV report and the JSON Lines hold every one.</p>\n");
  }
  put(ps,
      "<p class=\"note\">Alarms, overflows, interval and calibration-set changes carry the time of the data row "
      "before them; an out-of-band interval the time it ends. \xC3\x97N: N at once.</p>\n</section>\n");
}

// ---------------------------------------------------------------- rows

// The dose rate second, next to the time, so that a narrow screen keeps it
// in view.
constexpr char kTableHead[] =
    "<div class=\"tw\"><table class=\"rows\">\n<thead><tr><th>Time (UTC)</th>"
    "<th class=\"num\">Dose rate (\xC2\xB5Sv/h)</th><th class=\"num\">Pulses</th>"
    "<th class=\"num\">Interval (s)</th><th class=\"num\">Counts/min</th>";

bool day_mean(const day_group_s& g, double* usv_h) {
  if (g.rate_seconds <= 0) return false;
  *usv_h = g.usv_h_seconds / g.rate_seconds;
  return true;
}

bool days_open(pictures_state& ps) { return summary(ps).rows <= kOpenRows; }

void open_group(pictures_state& ps) {
  const day_group_s& g = ps.page.group[ps.page.group_at];
  const bool open = days_open(ps);
  put_text(ps, open ? "<details open><summary><span class=\"d\">" : "<details><summary><span class=\"d\">");
  put_date(ps, g.day);
  put(ps, "</span><span class=\"m\">");
  put_time_on(ps, g.first_end, g.day);
  put(ps, " \xE2\x80\x93 ");
  put_time_on(ps, g.last_end, g.day);
  put(ps, " \xC2\xB7 ");
  sink_put_unsigned(ps.text->sink, g.rows);
  put_text(ps, g.rows == 1 ? " row" : " rows");
  double mean = 0;
  if (day_mean(g, &mean)) {
    put(ps, " \xC2\xB7 mean ");
    put_rate(ps, mean);
    put(ps, ", max ");
    put_significant(ps, g.max);
  }
  // A folded day's table is held as the text of a noscript: a browser that
  // runs the page's script parses it when the day opens or when the page is
  // idle (tens of thousands of rows otherwise cost most of the page's load),
  // and one that runs no script shows it as it stands.
  put_text(ps, open ? "</span></summary>\n" : "</span></summary>\n<noscript>");
  put(ps, kTableHead);
  put_text(ps, ps.page.show_sets ? "<th class=\"num\">Calibration set</th></tr></thead>\n<tbody>\n"
                                 : "</tr></thead>\n<tbody>\n");
  ps.page.group_open = true;
  ps.page.group_left = g.rows;
}

void close_group(pictures_state& ps) {
  if (!ps.page.group_open) return;
  put_text(ps, days_open(ps) ? "</tbody></table></div></details>\n" : "</tbody></table></div></noscript></details>\n");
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

// Events between the rows, as a line across the table.
bool table_event(pictures_state& ps, const char* kind, const char* what) {
  if (!enter_group(ps, false)) return false;
  put(ps, "<tr class=\"e\"><td colspan=\"");
  put_text(ps, ps.page.show_sets ? "6" : "5");
  put(ps, "\"><span class=\"dot ");
  put_text(ps, kind);
  put(ps, "\"></span>");
  put_text(ps, what);
  return true;
}

// The alarms and overflows between two rows, one line across the table.
void flush_table_repeats(pictures_state& ps) {
  repeat_s& r = ps.page.table_repeats;
  if (r.kinds == 0 || !table_event(ps, kRepeatDot[r.order[0]], kRepeatWhat[r.order[0]])) {
    r = repeat_s{};
    return;
  }
  put_times(ps, r.count[r.order[0]]);
  for (std::size_t i = 1; i < r.kinds; ++i) {
    const std::uint8_t k = r.order[i];
    put(ps, " <span class=\"dot ");
    put_text(ps, kRepeatDot[k]);
    put(ps, "\"></span>");
    put_text(ps, kRepeatWhat[k]);
    put_times(ps, r.count[k]);
  }
  put(ps, "</tr>\n");
  r = repeat_s{};
}

// Whether the row ending at `time` is one a merged log's readouts disagree
// on; the rows come in time order, and so do the conflicts.
bool in_conflict(pictures_state& ps, std::int64_t time) {
  const klreport_record_source* m = ps.text->merged;
  if (m == nullptr) return false;
  std::uint32_t& at = ps.page.conflict_at;
  while (at < m->conflict_count && m->conflicts[at] < time) ++at;
  return at < m->conflict_count && m->conflicts[at] == time;
}

// Pulses a minute to one decimal, as the fixed notation writes the double
// pulses * 60.0 / interval. Where tenths come out whole (an interval that
// divides 600 times the pulses, as every interval up to 10 minutes does), that
// double is the one nearest to their decimal, which it therefore prints: the
// tenths are written as integers. The others take the double.
char* put_per_minute(char* o, std::uint64_t pulses, std::uint32_t interval) {
  // Below 2^47 pulses, pulses * 60.0 is exact: the division rounds once.
  constexpr std::uint64_t kExact = std::uint64_t{1} << 47;
  const std::uint64_t tenths = pulses * 600;
  if (interval == 0 || pulses >= kExact || tenths % interval != 0) {
    return put_fixed(o, static_cast<double>(pulses) * 60.0 / interval, 1);
  }
  const std::uint64_t q = tenths / interval;
  o = put_decimal(o, q / 10);
  o[0] = '.';
  o[1] = static_cast<char>('0' + q % 10);
  return o + 2;
}

// A row's end time without its date and zone when it falls on `day`.
char* put_time_on(pictures_state& ps, char* o, std::int64_t t, std::int64_t day) {
  const std::size_t n = format_utc_readable(ps.text->utc, o, t);
  if (n == 0) return put_at(o, "(time out of range)");
  if (day_of(t) != day) return o + n - 4;
  std::memmove(o, o + 11, 8);
  return o + 8;
}

constexpr char kRowOpen[] = "<tr class=\"r\"><td>";
constexpr char kConflictRowOpen[] = "<tr class=\"r cf\" title=\"readouts disagree: the latest one's value\"><td>";
constexpr char kNoRate[] = "<td class=\"nan\" title=\"no dose rate for this count rate\">\xE2\x80\x94";
// The longest row: its opening, time, rate, three numbers and the set.
constexpr std::size_t kTableRowCapacity =
    sizeof kConflictRowOpen + kUtcTextLength + 1 + sizeof kNoRate + kValueTextCapacity + 2 * 24 + kNumberCapacity + 32;

// A row's rate and uncertainty, "0.102 ± 0.010", through the page's table
// of the texts made before.
char* put_row_rate(pictures_state& ps, char* o, float usv_h, float sigma) {
  std::uint32_t rate_bits = 0;
  std::uint32_t sigma_bits = 0;
  std::memcpy(&rate_bits, &usv_h, sizeof rate_bits);
  std::memcpy(&sigma_bits, &sigma, sizeof sigma_bits);
  const std::uint64_t key = std::uint64_t{rate_bits} << 32 | sigma_bits;
  rate_text_s& kept = ps.page.rate_text[(key * 0x9E3779B97F4A7C15U) >> 55];
  static_assert(kRateTextPlaces == 512, "the index takes the product's top nine bits");
  if (kept.key == key && kept.length != 0) {
    std::memcpy(o, kept.text, kRateTextLength);
    return o + kept.length;
  }
  char* const end = put_value_text(o, usv_h, sigma);
  const auto length = static_cast<std::size_t>(end - o);
  if (length <= kRateTextLength) {
    kept.key = key;
    kept.length = static_cast<std::uint8_t>(length);
    std::memcpy(kept.text, o, length);
  }
  return end;
}

// A row of the table, made in place: some 90 bytes for a row of a full log,
// its numbers set right by the table's style.
void on_table_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_table_repeats(ps);
  if (!enter_group(ps, true)) return;
  const day_group_s& g = ps.page.group[ps.page.group_at];
  char* o = sink_reserve(ps.text->sink, kTableRowCapacity);
  o = in_conflict(ps, row->time) ? put_at(o, kConflictRowOpen) : put_at(o, kRowOpen);
  o = put_time_on(ps, o, row->time, g.day);
  if (row->has_rate != 0) {
    o = put_row_rate(ps, put_at(o, "<td>"), row->usv_h, row->usv_h_sigma);
  } else {
    o = put_at(o, kNoRate);
  }
  o = put_decimal(put_at(o, "<td>"), row->pulses);
  o = put_decimal(put_at(o, "<td>"), row->interval);
  o = put_per_minute(put_at(o, "<td>"), row->pulses, row->interval);
  if (ps.page.show_sets) o = put_at(o, row->cds == 0 ? "<td>1" : "<td>2");
  sink_commit(ps.text->sink, put_at(o, "</tr>\n"));
  if (ps.page.group_left > 0) --ps.page.group_left;
}

void on_table_timestamp(void* user, std::int64_t time) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_table_repeats(ps);
  if (!table_event(ps, "ts", "New timestamp ")) return;
  put_time(ps, time);
  put(ps, "</tr>\n");
}

void on_table_interval(void* user, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_table_repeats(ps);
  if (!table_event(ps, "pi", seconds == 0 ? "Logging stopped" : "Logging interval ")) return;
  if (seconds != 0) put_interval(ps, seconds);
  put(ps, "</tr>\n");
}

void on_table_oob(void* user, std::int64_t, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_table_repeats(ps);
  if (!table_event(ps, "pi", "Next interval ")) return;
  put_interval(ps, seconds);
  put(ps, "</tr>\n");
}

void on_table_overflow(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  repeat_add(&ps.page.table_repeats, kRepeatOverflow);
}
void on_table_dose_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  repeat_add(&ps.page.table_repeats, kRepeatDoseAlarm);
}
void on_table_rate_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  repeat_add(&ps.page.table_repeats, kRepeatRateAlarm);
}
void on_table_cds(void* user, std::uint8_t cds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  flush_table_repeats(ps);
  if (table_event(ps, "cds", set_in_use(cds))) put(ps, "</tr>\n");
}

void on_table_anomaly(void* user, const klreport_anomaly* anomaly) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  if (anomaly->kind != KLREPORT_CLOCK_BACKWARDS) return;
  flush_table_repeats(ps);
  if (!table_event(ps, "back", "Clock set back by ")) return;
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

// One line a day: its mean and largest dose rate, its dose, each with its
// counting uncertainty, and its rows. A day holds the rows whose intervals
// began on it.
void write_days(pictures_state& ps) {
  // A long one fills its scrolled box, whose size the page's style knows
  // without laying out the table, and is laid out only once it comes near
  // the view.
  put_text(ps, ps.page.days > kLongDays ? "<div class=\"tw long\">" : "<div class=\"tw\">");
  put(ps,
      "<table class=\"days\" id=\"days\">\n<thead><tr><th>Day (UTC)</th>"
      "<th class=\"num\">Mean (\xC2\xB5Sv/h)</th><th class=\"num\">Max (\xC2\xB5Sv/h)</th><th class=\"num\">Dose</th>"
      "<th class=\"num\">Rows</th></tr></thead>\n<tbody>\n");
  const std::size_t shown = ps.page.days < kMaxDayGroups ? ps.page.days : kMaxDayGroups;
  for (std::size_t i = 0; i < shown; ++i) {
    const period_s& d = ps.day[i];
    put(ps, "<tr><td>");
    put_date(ps, day_of(d.start));
    if (d.rate_seconds > 0) {
      put(ps, "<td class=\"num\">");
      put_value(ps, d.mean_usv_h, d.mean_usv_h_sigma);
      put(ps, "<td class=\"num\">");
      put_significant(ps, d.max_usv_h);
      put(ps, "<td class=\"num\" data-usv=\"");
      sink_put_shortest(ps.text->sink, d.dose_usv);
      put(ps, "\">");
      put_dose(ps, d.dose_usv, d.dose_usv_sigma);
    } else {
      put(ps, "<td class=\"num nan\">\xE2\x80\x94<td class=\"num nan\">\xE2\x80\x94<td class=\"num nan\">\xE2\x80\x94");
    }
    put(ps, "<td class=\"num\">");
    sink_put_unsigned(ps.text->sink, d.rows);
    put(ps, "</tr>\n");
  }
  put(ps, "</tbody></table></div>\n");
}

void write_rows(pictures_state& ps, record_run_fn run, void* context) {
  const summary_s& s = summary(ps);
  put(ps, "<section id=\"data\">\n<h2>Data rows</h2>\n");
  if (s.rows == 0) {
    put(ps, "<p class=\"none\">The log holds no data rows.</p>\n</section>\n");
    return;
  }
  write_days(ps);
  put(ps, "<p class=\"note\" style=\"margin:10px 0 6px\">");
  sink_put_unsigned(ps.text->sink, s.rows);
  put_text(ps, s.rows == 1 ? " row" : " rows");
  put_text(ps, s.rows <= kOpenRows ? " by day; a row's time is the end of its interval."
                                   : " by day; open a day to see its rows. A row's time is the end of its interval.");
  put(ps,
      " A row of 0 pulses counted none in its interval: its rate was too low for that interval to measure, which "
      "is not a rate known to be 0.</p>\n");
  ps.page.show_sets = s.cds_changes > 0;
  ps.page.group_at = 0;
  ps.page.group_open = false;
  const klreport_records records = table_records();
  record_log_run(ps, run, context, records);
  flush_table_repeats(ps);
  close_group(ps);
  put(ps, "</section>\n");
}

// An input that is no transcript has no log, no device and nothing to sum
// up: the page says what it would have needed instead of empty tables.
void write_no_readout(pictures_state& ps) {
  put(ps,
      "<section id=\"what\">\n<h2>What klreport reads</h2>\n<p>A readout transcript: the text that a host program "
      "records while it reads the detector out over its serial line, the commands it sent (\"v\", \"h\", \"s\", "
      "\"c\", \"b\") and every line the detector answered. Its reports, such as a CSV report, are no transcript."
      "</p>\n</section>\n");
}

void write_footer(pictures_state& ps) {
  if (merged(ps) != nullptr) {
    put(ps,
        "<footer>Made by klreport from the detector's readouts, merged in its history. Times are UTC, the "
        "detector's clock. Device text is shown as Latin-1.</footer>\n</main>\n</body>\n</html>\n");
    return;
  }
  put_text(
      ps, stop_is_not_transcript(summary(ps))
              ? "<footer>Made by klreport.</footer>\n</main>\n</body>\n</html>\n"
              : "<footer>Made by klreport from the detector's readout transcript. Times are UTC, the detector's clock. "
                "Device text is shown as Latin-1.</footer>\n</main>\n</body>\n</html>\n");
}

// Asks `salvage` what the verified dump lines give, for a log that stopped
// without being salvaged.
void probe_salvage(pictures_state& ps, record_run_fn salvage, void* context) {
  const summary_s& s = summary(ps);
  if (salvage == nullptr || s.code == KLREPORT_OK || s.salvaged || stop_is_not_transcript(s)) return;
  klreport_records none{};
  none.size = sizeof none;
  klreport_result result{};
  result.size = sizeof result;
  salvage(context, &none, &result);
  ps.page.salvage_offer = result.salvaged != 0;
  ps.page.salvage_rows = result.salvaged_rows;
}

}  // namespace

std::int32_t html_report(pictures_state& ps, record_run_fn run, void* context, record_run_fn salvage) {
  std::memset(&ps.page, 0, sizeof ps.page);
  // The JSON Lines' table of shortest texts, which the page's run has to itself.
  shortest_cache_reset(&ps.text->json.shortest_cache);
  ps.page.plot_scan = plot_scan_records();
  klreport_records scan = ps.page.plot_scan;
  scan.row = on_scan_row;
  period_begin(&ps.page.day_sum, period_E::day, keep_day, &ps);
  const std::int32_t code = plot_runs(ps, run, context, &scan);
  period_end(&ps.page.day_sum);
  probe_salvage(ps, salvage, context);
  write_head(ps);
  write_header(ps);
  if (stop_is_not_transcript(summary(ps))) {
    write_no_readout(ps);
    write_footer(ps);
    return code;
  }
  write_summary(ps);
  write_plot(ps, run, context);
  write_events(ps, run, context);
  write_rows(ps, run, context);
  write_device(ps);
  // After the events and the rows, which the plot marks and shows.
  put(ps, "<script>");
  put_text(ps, kPageScript);
  put(ps, "</script>\n");
  write_footer(ps);
  return code;
}

}  // namespace klreport
