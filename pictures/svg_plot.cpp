/*
 * Draws a log as an SVG plot in two runs over its records and one write. The scan callbacks gather
 * time span, rate extremes, histogram and summary in ps.scan. plot_begin_drawing then fixes the
 * time range and the rate axis, and the drawing callbacks sort rows and events into one slot per
 * plot column in ps.drawing, or in ps.set_back for rows logged over times already drawn.
 * plot_write plans the layout from both and writes the markup from back to front. plot_runs keeps
 * the order of the runs, and plot_write must come after it.
 */
#include "pictures/svg_plot.h"

#include <cmath>
#include <cstring>

#include "formats/sink_writer.h"
#include "formats/utc_text.h"
#include "pictures/markup_text.h"
#include "pictures/picture_state.h"
#include "pictures/plot_columns.h"
#include "pictures/rate_axis.h"
#include "pictures/record_log.h"
#include "pictures/stop_text.h"
#include "pictures/time_axis.h"
#include "report/decimal.h"
#include "report/utc_calendar.h"

namespace klreport {
namespace {

// ---------------------------------------------------------------- layout

constexpr double kWidth = 960;
constexpr double kLeft = 92;  // room for the rate labels and the rotated axis title
// A plot column is one unit wide, so kLeft plus a column's index is already its left edge in the
// picture.
constexpr double kRight = kLeft + static_cast<double>(kPlotColumns);
constexpr double kPlotHeight = 320;
constexpr double kTitleY = 30;
constexpr double kLineHeight = 19;
constexpr double kLaneHeight = 13;
constexpr double kLegendLineHeight = 20;
constexpr std::size_t kMaxXTicks = 9;
// Average advance of a character of 12 px text, for laying out the legend.
constexpr double kCharWidth12 = 6.9;
// Markers of one kind closer than this are drawn as one.
constexpr double kMarkerSpacing = 3;
// The clear space between two labels of a row; a label's collision box takes half of it on either
// side.
constexpr double kLabelGap = 6;
// The height of the band for rows without a rate; the gap labels stand just above it.
constexpr double kNoRateBand = 7;
// The height of one row of change labels inside the top of the plot. change_labels_bottom and
// plot_write both count in it and must agree on which rows exist.
constexpr double kChangeLabelRow = 13;
// The room the label of the largest rate needs above its point; its collision box in write_peak
// reaches just as far up.
constexpr double kPeakLabelHeight = 21;
// A gap between two rows longer than this many of their intervals, and than
// kGapSeconds, is shaded with its length; the longest kMaxGaps are kept.
constexpr std::int64_t kGapIntervals = 3;
// A gap must pass both limits. With rows of 60 s the 1800 s decide, as three intervals are only
// 180 s; with rows of 3600 s it takes more than 10800 s.
constexpr std::int64_t kGapSeconds = 1800;
// A cheap first test: a shade narrower than this gets no label, and its text is not even built.
// Wider ones are still measured against their text.
constexpr double kGapLabelWidth = 44;
// The median's bins (scan_s::rate_bins): the top bits of a rate's float.
constexpr int kRateBinShift = 21;
// The bits of positive floats rise with their value, so the 11 bits left by the shift number the
// bins in rising order, four to each power of two. The sign bit is 0 for a rate above 0, so its
// index stays below 1024.
constexpr std::size_t kRateBins = sizeof scan_s::rate_bins / sizeof scan_s::rate_bins[0];
// A largest rate this many times the median gets a log axis.
constexpr double kToweringRatio = 20;

// Colours by class, light and dark. The selectors are scoped to the picture,
// so that an HTML page that holds it keeps its own styles.
constexpr char kStyle[] =
    ".klplot{font-family:'DejaVu Sans','Segoe UI',Helvetica,Arial,sans-serif}"
    ".klplot .bg{fill:#fff}.klplot .fg{fill:#1d2530}.klplot .muted{fill:#5c6776}"
    ".klplot .grid{stroke:#e4e8ee}.klplot .minor{stroke:#f0f2f5}.klplot .axis{stroke:#8993a1}"
    ".klplot .rate{fill:none;stroke:#1668c7;stroke-width:1.6;stroke-linejoin:round;stroke-linecap:round}"
    ".klplot .norate{fill:#aab3bf}.klplot .peak{fill:#fff;stroke:#1668c7;stroke-width:1.6}"
    ".klplot .ra{fill:#d7263d}.klplot .da{fill:#8338c4}.klplot .ov{fill:#e8710a}"
    ".klplot .cds{stroke:#2b8a3e;stroke-width:1.2;stroke-dasharray:5 3}.klplot .cdst{fill:#2b8a3e}"
    ".klplot .pi{stroke:#7f8a99;stroke-width:1.2;stroke-dasharray:2 3}"
    ".klplot .stop{fill:#c92a2a}.klplot .dense{stroke-width:1.1}"
    ".klplot .halo{stroke:#fff;stroke-width:4;stroke-linejoin:round;paint-order:stroke}"
    ".klplot .rate.env{stroke-opacity:.4}.klplot .mean{fill:none;stroke:#0b3d7a;stroke-width:1.3;"
    "stroke-linejoin:round}.klplot .gap{fill:#8993a1;fill-opacity:.14}"
    "@media screen and (prefers-color-scheme:dark){"
    ".klplot .bg{fill:#14181f}.klplot .fg{fill:#e3e8ef}.klplot .muted{fill:#9aa5b4}"
    ".klplot .grid{stroke:#2a313b}.klplot .minor{stroke:#1e242c}.klplot .axis{stroke:#6b7685}"
    ".klplot .rate{stroke:#5eaaff}.klplot .norate{fill:#4a5361}.klplot .peak{fill:#14181f;stroke:#5eaaff}"
    ".klplot .ra{fill:#ff6b7d}.klplot .da{fill:#c18cff}.klplot .ov{fill:#ffa24d}"
    ".klplot .cds{stroke:#5ccf75}.klplot .cdst{fill:#5ccf75}.klplot .pi{stroke:#8d99a8}.klplot .stop{fill:#ff7b7b}"
    ".klplot .halo{stroke:#14181f}.klplot .mean{stroke:#cfe4ff}}";
// The colour of the line of a salvaged log, a warning rather than a failure.
// Only a picture that has the line carries it: the others keep their bytes.
constexpr char kSalvageStyle[] =
    ".klplot .salvaged{fill:#a65400}"
    "@media screen and (prefers-color-scheme:dark){.klplot .salvaged{fill:#ffa24d}}";
// The marks of a clock that was set back, and the curve of the rows logged
// after it over times already drawn; only in a picture that has them.
constexpr char kClockBackStyle[] =
    ".klplot .back{stroke:#a65400;stroke-width:1.4}.klplot .backt{fill:#a65400}"
    ".klplot .rate.over{stroke:#a65400;stroke-dasharray:4 2;stroke-width:1.4}"
    "@media screen and (prefers-color-scheme:dark){.klplot .back{stroke:#ffa24d}.klplot .backt{fill:#ffa24d}"
    ".klplot .rate.over{stroke:#ffa24d}}";

// ---------------------------------------------------------------- state

bool continues(continuity_s* c, const klreport_row& row) {
  // A row joins the curve only where its start is exactly the end of the row before: after a row
  // that ended at 600, a row of 600 s ending at 1200 joins, and one ending at 1201 does not. The
  // end is stored in both cases, so a row that does not join begins the next stretch.
  const bool joined = c->open && row.time - static_cast<std::int64_t>(row.interval) == c->end;
  c->open = true;
  c->end = row.time;
  return joined;
}

// ---------------------------------------------------------------- scan run

void scan_row(pictures_state& ps, const klreport_row& row) {
  // A row covers the interval that ends at its time, so the plot begins at the earliest start and
  // not at the earliest row time.
  const std::int64_t start = row.time - static_cast<std::int64_t>(row.interval);
  if (!ps.scan.has_rows || start < ps.scan.t_min) ps.scan.t_min = start;
  if (!ps.scan.has_rows || row.time > ps.scan.t_max) ps.scan.t_max = row.time;
  ps.scan.has_rows = true;
  // A row without a rate widens the time span all the same. It also closes the curve, so the next
  // row with a rate counts as a break if another came before.
  if (row.has_rate == 0) {
    ++ps.scan.no_rate_rows;
    ps.scan.continuity.open = false;
    return;
  }
  const bool joined = continues(&ps.scan.continuity, row);
  // The first row with a rate has nothing before it to be parted from, so it is no break.
  if (ps.scan.rate_rows > 0 && !joined) ++ps.scan.breaks;
  ++ps.scan.rate_rows;
  const float v = row.usv_h;
  // Here 0 stands for "none yet", which works because only rates above 0 are taken. The result
  // goes to rate_axis beside the largest rate.
  if (v > 0 && (ps.scan.min_positive == 0 || v < ps.scan.min_positive)) ps.scan.min_positive = v;
  if (v > 0) {
    // The bits are copied, as reading a float through an integer pointer is undefined behaviour. A
    // rate of 1.0 has the bits 0x3F800000 and counts in bin 508.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    ++ps.scan.rate_bins[bits >> kRateBinShift];
  }
  if (v <= 0) ps.scan.has_zero = true;
  // The comparison is strict, so among equal largest rates the earliest row gets the ring and its
  // label.
  if (!ps.scan.has_rate || v > ps.scan.max) {
    ps.scan.max = v;
    ps.scan.max_start = start;
    ps.scan.max_end = row.time;
  }
  ps.scan.has_rate = true;
}

// The user of these callbacks must be the pictures_state itself: they cast the pointer without a
// check, as the record log's callbacks do.
void on_scan_device(void* user, std::int32_t field, const char* text, std::size_t length) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_device(&ps.scan.summary, field, text, length);
}
void on_scan_bad_data(void* user, std::int32_t kind, std::uint8_t value) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_bad_data(&ps.scan.summary, kind, value);
}
void on_scan_valid_bytes(void* user, std::uint16_t count) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_valid_bytes(&ps.scan.summary, count);
}
void on_scan_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_row(&ps.scan.summary, row);
  // The summary counts the row in any case. A row flagged by the anomaly before it stays out of
  // the time span, the extremes and the bins, since one time near 1970 would stretch the axis over
  // decades.
  if (!ps.scan.skip_row) {
    scan_row(ps, *row);
    return;
  }
  ps.scan.skip_row = false;
  ++ps.scan.unplotted;
}
void on_scan_anomaly(void* user, const klreport_anomaly* anomaly) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_anomaly(&ps.scan.summary, anomaly);
  // The anomaly comes before the row it is about, so it leaves a flag that the next row takes
  // down.
  if (anomaly->kind == KLREPORT_CLOCK_UNSET) ps.scan.skip_row = true;
}
void on_scan_interval(void* user, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_interval_changed(&ps.scan.summary, seconds);
  // An interval of 0 means that logging stopped. The next row must not join, even if its start
  // happens to equal the last end.
  if (seconds == 0) ps.scan.continuity.open = false;
}
void on_scan_timestamp(void* user, std::int64_t time) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_new_timestamp(&ps.scan.summary, time);
  // A new timestamp cuts the curve too, whatever time the next row starts at.
  ps.scan.continuity.open = false;
}
void on_scan_oob(void* user, std::int64_t time, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_oob_interval(&ps.scan.summary, time, seconds);
}
void on_scan_overflow(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_dose_rate_overflow(&ps.scan.summary);
}
void on_scan_dose_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_dose_alarm(&ps.scan.summary);
}
void on_scan_rate_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_dose_rate_alarm(&ps.scan.summary);
}
void on_scan_cds(void* user, std::uint8_t cds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  summary_on_cds_changed(&ps.scan.summary, cds);
}

// ---------------------------------------------------------------- drawing run

// Position of time t in columns from the left edge of the plot.
double column_x(pictures_state& ps, std::int64_t t) {
  // Maps t0 to 0 and t1 to kPlotColumns in a straight line; with a span of 3600 s, t0 + 900 lies a
  // quarter of the way across. The divisor is above 0 because plot_begin_drawing sets t1 later
  // than t0.
  const double x = static_cast<double>(t - ps.drawing.t0) * static_cast<double>(kPlotColumns) /
                   static_cast<double>(ps.drawing.t1 - ps.drawing.t0);
  // Times outside the span of the rows do come here, such as a timestamp after the last row, or
  // the clock's 0 before the first item. They are held to the edges so that column_of gets a
  // position within the plot.
  return x < 0 ? 0 : x > static_cast<double>(kPlotColumns) ? static_cast<double>(kPlotColumns) : x;
}

// Cuts the main curve and the one drawn over it together, since a stop, a new timestamp or a row
// without a rate ends whichever of them was running.
void close_curves(pictures_state& ps) {
  ps.drawing.continuity.open = false;
  ps.set_back.continuity.open = false;
}

// A row into `columns` with its `continuity`; a row without a rate goes to
// the band at the foot.
void draw_into(pictures_state& ps, const klreport_row& row, plot_columns_s* columns, continuity_s* continuity) {
  const double x0 = column_x(ps, row.time - static_cast<std::int64_t>(row.interval));
  const double x1 = column_x(ps, row.time);
  // The band is kept in the main columns whichever curve the row was meant for, because
  // write_no_rate_band reads no others.
  if (row.has_rate == 0) {
    close_curves(ps);
    columns_add_no_rate(&ps.drawing.columns, x0, x1);
    return;
  }
  const bool joined = continues(continuity, row);
  columns_add_rate(columns, x0, x1, row.usv_h, joined);
}

// A row of a log whose clock was set back or not set: a row before the first
// timestamp is left out, and one that starts before the latest end drawn
// goes to the curve drawn over.
void draw_unusual_row(pictures_state& ps, const klreport_row& row) {
  // Stored for a row that is left out as well: mark_set_back wants the end of the row that came
  // last, drawn or not.
  ps.drawing.last_row_end = row.time;
  if (ps.drawing.skip_row) {
    ps.drawing.skip_row = false;
    close_curves(ps);
    return;
  }
  const std::int64_t start = row.time - static_cast<std::int64_t>(row.interval);
  // With rows drawn up to 7200 and the clock then set back, a row from 3000 to 3600 starts before
  // 7200 and goes to the curve drawn over. `reached` stays at 7200 meanwhile, so the main curve
  // goes on with the first row that starts at 7200 or later.
  const bool over = ps.set_back.enabled && ps.drawing.has_reached && start < ps.drawing.reached;
  if (!over) {
    ps.drawing.has_reached = true;
    ps.drawing.reached = row.time;
  }
  // A row without a rate ends up in the band, so it alone gives no reason for a second path and
  // its legend line.
  if (over && row.has_rate != 0) ps.set_back.used = true;
  draw_into(ps, row, over ? &ps.set_back.over : &ps.drawing.columns,
            over ? &ps.set_back.continuity : &ps.drawing.continuity);
}

// A long gap before the row: kept for its shade, the longest first when the
// log has more than there is room for.
void note_gap(pictures_state& ps, const klreport_row& row) {
  drawing_s& d = ps.drawing;
  const std::int64_t start = row.time - static_cast<std::int64_t>(row.interval);
  // Before the first row this number means nothing, and has_previous keeps it from counting. A
  // clock set back makes it negative, which is below both limits.
  const std::int64_t gap = start - d.previous_end;
  const bool long_gap =
      d.has_previous && gap > kGapSeconds && gap > kGapIntervals * static_cast<std::int64_t>(row.interval);
  // The end moves on before the early return, so a gap is measured from the row right before it,
  // whether or not that row had a long gap of its own.
  d.has_previous = true;
  d.previous_end = row.time;
  if (!long_gap) return;
  std::size_t at = d.gaps;
  // With all slots taken, the shortest kept gap is looked up and replaced only by a longer one; of
  // equal gaps the one kept first stays. The slots then no longer run in time order, which the
  // shading does not need.
  if (at == kMaxGaps) {
    at = 0;
    for (std::size_t i = 1; i < kMaxGaps; ++i) {
      if (d.gap[i].to - d.gap[i].from < d.gap[at].to - d.gap[at].from) at = i;
    }
    if (d.gap[at].to - d.gap[at].from >= gap) return;
  } else {
    ++d.gaps;
  }
  // start - gap is the end of the row before, which previous_end no longer holds at this point.
  d.gap[at] = gap_s{start - gap, start};
}

void draw_row(pictures_state& ps, const klreport_row& row) {
  // A row about to be left out must not become the previous row: its time counts from 1970, and
  // the row after it would seem to follow a gap of decades.
  if (!(ps.drawing.unusual && ps.drawing.skip_row)) note_gap(ps, row);
  // The clock is moved for rows that are left out as well. Events that follow a row are placed by
  // it.
  ps.drawing.clock = row.time;
  if (ps.drawing.unusual) {
    draw_unusual_row(ps, row);
    return;
  }
  draw_into(ps, row, &ps.drawing.columns, &ps.drawing.continuity);
}

// A clock set back: marked at the end of the row before it, where the log
// was when the clock went back.
void mark_set_back(pictures_state& ps, std::int64_t seconds) {
  // plot_begin_drawing clears the arrays of ps.set_back only when `enabled` is set, so without it
  // they may hold values of an earlier picture.
  if (!ps.set_back.enabled) return;
  const std::size_t c = column_of(column_x(ps, ps.drawing.last_row_end));
  ps.drawing.events[c] |= kClockBack;
  // Several set-backs can fall into one column, which has a single label: it names the longest.
  if (seconds > ps.set_back.seconds[c]) ps.set_back.seconds[c] = seconds;
}

// Alarms and changes bring no time of their own. They are placed at the last row end or new
// timestamp, whichever came later in the log.
std::size_t clock_column(pictures_state& ps) { return column_of(column_x(ps, ps.drawing.clock)); }

// The fixed index of a kind in drawing.alarms. It is not the lane's place on the page, which
// plan_layout gives only to kinds that occur.
std::size_t lane_of(std::uint8_t kind) { return kind == kRateAlarm ? 0 : kind == kDoseAlarm ? 1 : 2; }

void mark_event(pictures_state& ps, std::uint8_t kind) {
  const std::size_t c = clock_column(ps);
  // The bit tells lane_markers that the column has such an event and the counter how many, so the
  // two must be set together.
  ps.drawing.events[c] |= kind;
  ++ps.drawing.alarms[lane_of(kind)][c];
}

void on_draw_row(void* user, const klreport_row* row) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  draw_row(ps, *row);
}
void on_draw_anomaly(void* user, const klreport_anomaly* anomaly) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  // Taken down again by draw_unusual_row at the next row, in step with the scan, which counted
  // that row as unplotted.
  if (anomaly->kind == KLREPORT_CLOCK_UNSET) ps.drawing.skip_row = true;
  if (anomaly->kind == KLREPORT_CLOCK_BACKWARDS) mark_set_back(ps, anomaly->seconds);
}
void on_draw_interval(void* user, std::uint32_t seconds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  // Logging stopped here, so both curves end, as the scan's continuity did at the same item.
  if (seconds == 0) close_curves(ps);
  const std::size_t c = clock_column(ps);
  ps.drawing.events[c] |= kIntervalChange;
  // A later change in the same column replaces the earlier one: the label shows the interval in
  // force when the column ends.
  ps.drawing.interval[c] = seconds;
}
void on_draw_timestamp(void* user, std::int64_t time) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  // Sets the clock at once, so an alarm between this timestamp and the next row is placed at the
  // new time.
  ps.drawing.clock = time;
  close_curves(ps);
}
void on_draw_overflow(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  mark_event(ps, kOverflow);
}
void on_draw_dose_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  mark_event(ps, kDoseAlarm);
}
void on_draw_rate_alarm(void* user) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  mark_event(ps, kRateAlarm);
}
void on_draw_cds(void* user, std::uint8_t cds) {
  pictures_state& ps = *static_cast<pictures_state*>(user);
  const std::size_t c = clock_column(ps);
  ps.drawing.events[c] |= kCdsChange;
  // As with the interval, the last change of a column is the one its label names.
  ps.drawing.cds[c] = cds;
}

// ---------------------------------------------------------------- output helpers

// A coordinate or length in tenths of a pixel: "412", "412.5", "-3.2".
void put_num(pictures_state& ps, double v) {
  // Room for the longest number: a sign, 18 digits, a point and one more digit make 21 characters.
  char* o = sink_reserve(ps.text->sink, 24);
  // Rounding to whole tenths comes first and the sign is taken from the result. So -0.04 is
  // written "0" and not "-0", and 9.96 becomes 100 tenths, written "10".
  long long tenths = std::llround(v * 10);
  if (tenths < 0) {
    *o++ = '-';
    // Made positive before it is split, so that tenths % 10 is a digit from 0 to 9 and the
    // unsigned conversion holds.
    tenths = -tenths;
  }
  o = put_decimal(o, static_cast<std::uint64_t>(tenths / 10));
  if (tenths % 10 != 0) {
    *o++ = '.';
    *o++ = static_cast<char>('0' + tenths % 10);
  }
  sink_commit(ps.text->sink, o);
}

void put_point(pictures_state& ps, double x, double y) {
  put_num(ps, x);
  sink_put_char(ps.text->sink, ',');
  put_num(ps, y);
}

// <text x=".." y=".." class=".." [more attributes]> without the text.
void open_text(pictures_state& ps, double x, double y, const char* cls, const char* more = "") {
  // The class and the extra attributes go out unescaped, so they must be text of our own. The
  // extra ones begin with a space, as they follow a closing quote directly. The caller closes the
  // element.
  sink_put_literal(ps.text->sink, "<text x=\"");
  put_num(ps, x);
  sink_put_literal(ps.text->sink, "\" y=\"");
  put_num(ps, y);
  sink_put_literal(ps.text->sink, "\" class=\"");
  sink_put(ps.text->sink, cls);
  sink_put_char(ps.text->sink, '"');
  sink_put(ps.text->sink, more);
  sink_put_char(ps.text->sink, '>');
}

// Text of our own (UTF-8, no markup characters in it).
void put_text(pictures_state& ps, double x, double y, const char* cls, const char* more, const char* text) {
  open_text(ps, x, y, cls, more);
  sink_put(ps.text->sink, text);
  sink_put_literal(ps.text->sink, "</text>\n");
}

void put_line(pictures_state& ps, const char* cls, double x1, double y1, double x2, double y2) {
  sink_put_literal(ps.text->sink, "<path class=\"");
  sink_put(ps.text->sink, cls);
  sink_put_literal(ps.text->sink, "\" d=\"M");
  put_point(ps, x1, y1);
  sink_put_char(ps.text->sink, 'L');
  put_point(ps, x2, y2);
  sink_put_literal(ps.text->sink, "\"/>\n");
}

// Characters of UTF-8 text, for its width.
std::size_t characters(const char* text) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted: "×3" takes three bytes
  // and counts as two characters.
  for (const char* p = text; *p != '\0'; ++p) n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  return n;
}

// An estimate from the average advance, as no font is measured here: ten characters at 10.5 px
// count as 60.375 px. Wrapping and label placement both rest on it.
double text_width(const char* text, double font_size) {
  return static_cast<double>(characters(text)) * kCharWidth12 * font_size / 12;
}

// The label of a logging-interval change: "5 min", "1 h", "10 s", "7 d";
// "stop" for 0, where logging stopped.
void add_interval(text_s* t, std::uint32_t seconds) {
  if (seconds == 0) {
    t->add("stop");
    return;
  }
  char text[kIntervalTextLength + 1];
  t->add(text, format_interval(text, seconds));
}

// ---------------------------------------------------------------- layout of one picture

constexpr double kLegendSymbolWidth = 26;
constexpr double kLegendItemGap = 22;

void add_legend(pictures_state& ps, std::uint8_t symbol, const char* text, std::uint32_t count, bool with_count) {
  // A full legend takes no more items, so the order of the calls in collect_legend decides which
  // ones have a place.
  if (ps.layout.legend_count == kMaxLegendItems) return;
  legend_item_s& item = ps.layout.legend[ps.layout.legend_count++];
  item.symbol = symbol;
  // plot_reset does not clear the layout, so the slot may hold a label of an earlier picture. Its
  // length and its terminator are set back before text is added.
  item.label.n = 0;
  item.label.text[0] = '\0';
  item.label.add(text);
  if (with_count) {
    item.label.add(" (");
    item.label.add_number(count);
    item.label.add(")");
  }
}

// Set by the drawing run at the first row with a rate that goes over times already drawn. Ask
// after that run; a clock set back is not enough by itself, since the rows after it may add
// nothing to the curve.
bool has_over_curve(pictures_state& ps) { return ps.set_back.used; }

// "12 rows are not plotted: logged before the clock was set, their times
// count from 1970"
void add_unplotted_note(pictures_state& ps) {
  if (ps.scan.unplotted == 0 || ps.layout.legend_count == kMaxLegendItems) return;
  legend_item_s& item = ps.layout.legend[ps.layout.legend_count++];
  item.symbol = kSymbolNote;
  item.label.n = 0;
  item.label.text[0] = '\0';
  item.label.add_number(ps.scan.unplotted);
  item.label.add(ps.scan.unplotted == 1 ? " row is" : " rows are");
  item.label.add(" not plotted: logged before the clock was set, their times count from 1970");
}

// An item is added only where the picture shows what it explains. It must follow the drawing run,
// because the rate axis and the curve drawn over are known only then.
void collect_legend(pictures_state& ps) {
  const summary_s& s = ps.scan.summary;
  ps.layout.legend_count = 0;
  if (ps.scan.has_rate) add_legend(ps, kSymbolCurve, "dose rate of each logging interval", 0, false);
  if (ps.scan.breaks > 0)
    add_legend(ps, kSymbolBreak, "break: new timestamp, stop or missing interval", ps.scan.breaks, true);
  if (ps.scan.no_rate_rows > 0) add_legend(ps, kSymbolNoRate, "rows without a dose rate", ps.scan.no_rate_rows, true);
  if (s.dose_rate_alarms > 0) add_legend(ps, kSymbolRateAlarm, "dose-rate alarm", s.dose_rate_alarms, true);
  if (s.dose_alarms > 0) add_legend(ps, kSymbolDoseAlarm, "dose alarm", s.dose_alarms, true);
  if (s.overflows > 0) add_legend(ps, kSymbolOverflow, "dose-rate overflow", s.overflows, true);
  if (s.cds_changes > 0) add_legend(ps, kSymbolCds, "calibration set", s.cds_changes, true);
  if (s.interval_changes > 0) add_legend(ps, kSymbolInterval, "logging interval", s.interval_changes, true);
  if (ps.scan.has_rate) add_legend(ps, kSymbolPeak, "largest dose rate", 0, false);
  if (s.clock_backwards.count > 0) add_legend(ps, kSymbolClockBack, "clock set back", s.clock_backwards.count, true);
  if (has_over_curve(ps)) add_legend(ps, kSymbolOver, "dose rate logged after the clock was set back", 0, false);
  // A logarithmic axis has no place for 0, so the note tells how such rows can be on the curve at
  // all.
  if (ps.drawing.axis.log && ps.scan.has_zero)
    add_legend(ps, kSymbolNote, "0 \xC2\xB5Sv/h is drawn at the foot of the axis", 0, false);
  add_unplotted_note(ps);
}

void place_legend(pictures_state& ps, double y) {
  double x = kLeft;
  for (std::size_t i = 0; i < ps.layout.legend_count; ++i) {
    legend_item_s& item = ps.layout.legend[i];
    // A note has no symbol, so its text starts at the item's own x; write_legend makes the same
    // choice.
    const double symbol = item.symbol == kSymbolNote ? 0 : kLegendSymbolWidth;
    const double width = symbol + text_width(item.label.text, 12);
    // An item that would pass x = 944 starts a new line. The first item of a line is exempt, as
    // moving it down would gain no room: a label wider than the whole line is placed where it is.
    if (x > kLeft && x + width > kWidth - 16) {
      x = kLeft;
      y += kLegendLineHeight;
    }
    item.x = x;
    item.y = y;
    x += width + kLegendItemGap;
  }
  // The picture ends 16 below the last legend baseline. Without items, the line set aside for them
  // is taken off again.
  ps.layout.height = (ps.layout.legend_count > 0 ? y : y - kLegendLineHeight) + 16;
}

// Places the parts from top to bottom, so it must run before the first write. With two lanes and
// no stop line the header ends at 57, the lanes start at 61, and the plot runs from 97 to 417.
void plan_layout(pictures_state& ps) {
  const summary_s& s = ps.scan.summary;
  ps.layout.stopped = s.finished && s.code != KLREPORT_OK;
  const double header_bottom = kTitleY + kLineHeight * (ps.layout.stopped ? 2 : 1) + 8;
  ps.layout.lanes = 0;
  // The lanes stand in the order of lane_of, but without holes: with only dose alarms and
  // overflows, the dose alarms take the first lane.
  if (s.dose_rate_alarms > 0) ps.layout.lane_kinds[ps.layout.lanes++] = kRateAlarm;
  if (s.dose_alarms > 0) ps.layout.lane_kinds[ps.layout.lanes++] = kDoseAlarm;
  if (s.overflows > 0) ps.layout.lane_kinds[ps.layout.lanes++] = kOverflow;
  ps.layout.lanes_top = header_bottom + 4;
  ps.layout.top = ps.layout.lanes_top + kLaneHeight * static_cast<double>(ps.layout.lanes) + 10;
  ps.layout.bottom = ps.layout.top + kPlotHeight;
  collect_legend(ps);
  // The 76 below the plot hold the tick labels at 18, their context at 32 and the axis title at
  // 54, then the first legend line.
  place_legend(ps, ps.layout.bottom + 76);
}

// y grows downwards in SVG, so a fraction of 0 lies on the bottom line, 1 at the top, and 0.5 is
// 160 above the bottom.
double y_of(pictures_state& ps, float rate) {
  return ps.layout.bottom - rate_fraction(ps.drawing.axis, rate) * kPlotHeight;
}
// The middle of the column: column 0 lies at 92.5. Times go through x_of_time instead and are not
// tied to columns.
double x_of_column(std::size_t c) { return kLeft + static_cast<double>(c) + 0.5; }
double x_of_time(pictures_state& ps, std::int64_t t) { return kLeft + column_x(ps, t); }

// ---------------------------------------------------------------- header

// Both times on one UTC calendar day (the clock never runs before 1970).
bool same_day(std::int64_t a, std::int64_t b) { return a / kSecondsPerDay == b / kSecondsPerDay; }

// " · S/N 104233": a device field after the title, escaped, when the log
// has it.
void put_device(pictures_state& ps, const char* prefix, std::int32_t field) {
  // A field the log does not have adds nothing, not even the separator. The prefix is our own
  // text; what came from the device is escaped.
  const device_text_s* d = summary_device_text(ps.scan.summary, field);
  if (d == nullptr) return;
  sink_put_literal(ps.text->sink, " \xC2\xB7 ");
  sink_put(ps.text->sink, prefix);
  sink_put_markup(ps, d->text, d->length);
}

void write_title(pictures_state& ps) {
  open_text(ps, 20, kTitleY, "fg", " font-size=\"17\"");
  sink_put_literal(ps.text->sink, "<tspan font-weight=\"bold\">Dose rate</tspan>");
  put_device(ps, "S/N ", KLREPORT_SERIAL);
  put_device(ps, "firmware ", KLREPORT_FIRMWARE);
  // The KLREPORT_CAL_TUBE text is preferred and KLREPORT_FW_TUBE takes its place where it is
  // absent, so the title names one tube at most.
  const bool cal = summary_device_text(ps.scan.summary, KLREPORT_CAL_TUBE) != nullptr;
  put_device(ps, "tube ", cal ? KLREPORT_CAL_TUBE : KLREPORT_FW_TUBE);
  put_device(ps, "", KLREPORT_DEVICE_TYPE);
  sink_put_literal(ps.text->sink, "</text>\n");
}

// "2026-12-20 09:15:30 – 19:20:00 UTC · 10 h 4 min · 189 rows"
// " · merged from 3 readouts, 1 conflict": what a timeline of several
// readouts adds to the line.
void add_merged(text_s& t, const klreport_record_source* m) {
  // Without a source, or with one that was not merged, the line stays as it is, so plain readouts
  // need no other path.
  if (m == nullptr || m->merged == 0) return;
  t.add(" \xC2\xB7 merged from ");
  t.add_number(m->readouts);
  t.add(m->readouts == 1 ? " readout, " : " readouts, ");
  if (m->conflict_count == 0) {
    t.add("no conflict");
    return;
  }
  t.add_number(m->conflict_count);
  t.add(m->conflict_count == 1 ? " conflict" : " conflicts");
}

void write_subtitle(pictures_state& ps) {
  text_s t{};
  if (ps.scan.has_rows) {
    char from[kUtcTextLength + 1];
    char to[kUtcTextLength + 1];
    const std::size_t nf = format_utc_readable(ps.text->utc, from, ps.scan.t_min);
    const std::size_t nt = format_utc_readable(ps.text->utc, to, ps.scan.t_max);
    const bool one_day = nf > 0 && nt > 0 && same_day(ps.scan.t_min, ps.scan.t_max);
    // Drops the closing " UTC" of the first time, so that the zone stands once, after the second.
    // The length is tested because a time that could not be formatted has length 0.
    t.add(from, nf >= 4 ? nf - 4 : 0);
    t.add(" \xE2\x80\x93 ");
    // On one day the second time loses its first 11 characters, the date and a space: "2026-12-20
    // 19:20:00 UTC" becomes "19:20:00 UTC". one_day needs both texts to be there, so 11 is not
    // taken from a length of 0.
    t.add(one_day ? to + 11 : to, one_day ? nt - 11 : nt);
    t.add(" \xC2\xB7 ");
    char span[48];
    t.add(span, format_span(span, ps.scan.t_max - ps.scan.t_min));
    t.add(" \xC2\xB7 ");
    t.add_number(ps.scan.summary.rows);
    t.add(ps.scan.summary.rows == 1 ? " row" : " rows");
    if (ps.scan.no_rate_rows > 0) {
      t.add(", ");
      t.add_number(ps.scan.rate_rows);
      t.add(" with a dose rate");
    }
  } else if (ps.scan.summary.rows > 0) {
    // The summary counted rows but the scan plotted none, which happens when an unset clock was
    // reported for all of them.
    t.add("no time to plot \xC2\xB7 ");
    t.add_number(ps.scan.summary.rows);
    t.add(ps.scan.summary.rows == 1 ? " row" : " rows");
    t.add(", all before the clock was set");
  } else {
    t.add("no data rows");
  }
  add_merged(t, ps.text->merged);
  put_text(ps, 20, kTitleY + kLineHeight, "muted", " font-size=\"12.5\"", t.text);
}

void write_stop_line(pictures_state& ps) {
  const summary_s& s = ps.scan.summary;
  // The third line of the header, for which plan_layout added a line height when the run was
  // stopped.
  open_text(ps, 20, kTitleY + 2 * kLineHeight, s.salvaged ? "salvaged" : "stop", " font-size=\"12.5\"");
  // Here no part of the log was shown, so the closing words about the plot would be out of place.
  // This branch ends the element itself.
  if (stop_is_not_transcript(s)) {
    sink_put_literal(ps.text->sink, "Not a readout transcript: ");
    sink_put(ps.text->sink, not_transcript_reason(s));
    sink_put_literal(ps.text->sink, ".</text>\n");
    return;
  }
  sink_put_stop(ps, s);
  sink_put(ps.text->sink, s.salvaged ? " \xE2\x80\x94 the plot shows them.</text>\n"
                                     : " \xE2\x80\x94 the plot shows the log up to there.</text>\n");
}

// ---------------------------------------------------------------- axes

void write_rate_axis(pictures_state& ps) {
  const rate_axis_s& axis = ps.drawing.axis;
  for (std::size_t i = 0; i < axis.count; ++i) {
    const rate_tick_s& tick = axis.ticks[i];
    const double y = y_of(ps, static_cast<float>(tick.value));
    // Ticks at the very ends of the axis keep their label but get no line across; the lower one
    // would lie under the frame.
    if (tick.value > axis.low && tick.value < axis.high)
      put_line(ps, tick.labelled ? "grid" : "minor", kLeft, y, kRight, y);
    if (!tick.labelled) continue;
    open_text(ps, kLeft - 8, y + 4, "muted", " font-size=\"11\" text-anchor=\"end\"");
    sink_put(ps.text->sink, tick.label);
    // dy moves all that follows in the element, so the raised exponent must be its last part.
    if (tick.exponent[0] != '\0') {
      sink_put_literal(ps.text->sink, "<tspan dy=\"-5\" font-size=\"8.5\">");
      sink_put(ps.text->sink, tick.exponent);
      sink_put_literal(ps.text->sink, "</tspan>");
    }
    sink_put_literal(ps.text->sink, "</text>\n");
  }
  // The title runs up the axis: drawn turned by a quarter, about the origin.
  const double middle = (ps.layout.top + ps.layout.bottom) / 2;
  // Turned by -90 degrees, x runs up the page and y to the right, so (-middle, 26) lands at x = 26
  // and y = middle. For a plot from 97 to 417 that is (26, 257).
  open_text(ps, -middle, 26, "fg", " font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90)\"");
  sink_put_literal(ps.text->sink, "Dose rate (\xC2\xB5Sv/h), ");
  sink_put(ps.text->sink, axis.log ? "logarithmic scale" : "linear scale");
  sink_put_literal(ps.text->sink, "</text>\n");
}

void write_time_axis(pictures_state& ps) {
  // Without rows the time range is a made-up hour, and its ticks would name times that the log
  // does not have.
  if (!ps.scan.has_rows) return;
  const time_ticks_s ticks = time_ticks(ps.drawing.t0, ps.drawing.t1, kMaxXTicks);
  for (std::size_t i = 0; i < ticks.count; ++i) {
    const time_tick_s& tick = ticks.ticks[i];
    const double x = x_of_time(ps, tick.t);
    // Within half a unit of an edge the line would lie on the border of the plot, so it is left
    // out. The tick mark and its labels are written all the same.
    if (x > kLeft + 0.5 && x < kRight - 0.5) put_line(ps, "grid", x, ps.layout.top, x, ps.layout.bottom);
    put_line(ps, "axis", x, ps.layout.bottom, x, ps.layout.bottom + 5);
    put_text(ps, x, ps.layout.bottom + 18, "muted", " font-size=\"11\" text-anchor=\"middle\"", tick.label);
    if (tick.context[0] != '\0') {
      put_text(ps, x, ps.layout.bottom + 32, "muted", " font-size=\"10.5\" text-anchor=\"middle\"", tick.context);
    }
  }
  put_text(ps, (kLeft + kRight) / 2, ps.layout.bottom + 54, "fg", " font-size=\"12\" text-anchor=\"middle\"",
           "Time (UTC)");
}

void write_frame(pictures_state& ps) {
  put_line(ps, "axis", kLeft, ps.layout.top, kLeft, ps.layout.bottom);
  put_line(ps, "axis", kLeft, ps.layout.bottom, kRight, ps.layout.bottom);
}

// ---------------------------------------------------------------- the curve

void poly_write_pending(pictures_state& ps) {
  // One point is held back at a time, because poly_point may still move it. What is written here
  // is final.
  if (!ps.poly.has_pending) return;
  // Number pairs after an M are read as lines in SVG, so a space is enough before the later points
  // of a stretch.
  sink_put_char(ps.text->sink, ps.poly.first_of_path ? 'M' : ' ');
  ps.poly.first_of_path = false;
  put_point(ps, ps.poly.px, ps.poly.py);
  ps.poly.has_written = true;
  ps.poly.wy = ps.poly.py;
  ps.poly.has_pending = false;
}

// Shortens level runs to their two ends. Points at x = 1, 2, 3 and 4 on one level, then one on
// another: the first is written, the second waits and is moved to 3 and to 4, and the fifth point
// writes it there. Two points thus stand for four, and the line looks the same.
void poly_point(pictures_state& ps, double x, double y) {
  // A point on the level of the pending one, which is on the level of the
  // one written before it, only moves the pending one along.
  if (ps.poly.has_pending && ps.poly.has_written && ps.poly.py == y && ps.poly.wy == y) {
    ps.poly.px = x;
    return;
  }
  poly_write_pending(ps);
  ps.poly.has_pending = true;
  ps.poly.px = x;
  ps.poly.py = y;
}

// Ends a stretch: the point still held back would be missing from it otherwise. The next point
// begins with M, and clearing has_written keeps it from being merged into the level of the old
// stretch.
void poly_end(pictures_state& ps) {
  poly_write_pending(ps);
  ps.poly.has_written = false;
  ps.poly.first_of_path = true;
}

// y rounded as it is written, so that equal levels compare equal.
double rounded(double v) { return static_cast<double>(std::llround(v * 10)) / 10; }

void write_curve_of(pictures_state& ps, const plot_columns_s& columns, const char* path_class) {
  sink_put_literal(ps.text->sink, "<path class=\"");
  sink_put(ps.text->sink, path_class);
  // Many rows to a column draw a dense zigzag, best in a finer line.
  if (ps.scan.rate_rows > kPlotColumns) sink_put_literal(ps.text->sink, " dense");
  sink_put_literal(ps.text->sink, "\" d=\"");
  // The curves and the mean share this one polyline, so each path starts it afresh.
  ps.poly = polyline_s{};
  ps.poly.first_of_path = true;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    float rates[2];
    // A column gives up to two rates at the same x, so two different ones make a vertical stroke.
    const std::size_t n = column_path(columns, c, rates);
    for (std::size_t i = 0; i < n; ++i) poly_point(ps, x_of_column(c), rounded(y_of(ps, rates[i])));
    // The line goes on only into a next column that has something drawn and that this one is
    // joined to. Otherwise the stretch ends here, so that a break is not bridged by a slanted
    // line. An empty column has nothing to end.
    if (n > 0 && !(c + 1 < kPlotColumns && columns.joined[c] && columns.drawn[c + 1])) poly_end(ps);
  }
  sink_put_literal(ps.text->sink, "\"/>\n");
}

// The mean of each column through the envelope of a dense curve.
void write_mean_of(pictures_state& ps, const plot_columns_s& columns) {
  sink_put_literal(ps.text->sink, "<path class=\"mean\" d=\"");
  ps.poly = polyline_s{};
  ps.poly.first_of_path = true;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    double mean = 0;
    if (!column_mean(columns, c, &mean)) continue;
    poly_point(ps, x_of_column(c), rounded(y_of(ps, static_cast<float>(mean))));
    // The same rule as for the curve, so that the mean breaks off where the envelope does.
    if (!(c + 1 < kPlotColumns && columns.joined[c] && columns.drawn[c + 1])) poly_end(ps);
  }
  sink_put_literal(ps.text->sink, "\"/>\n");
}

void write_curve(pictures_state& ps) {
  if (!ps.scan.has_rate) return;
  // With more rows than columns the curve turns into a translucent envelope, and the mean is drawn
  // on top to show the course within it.
  const bool dense = ps.scan.rate_rows > kPlotColumns;
  write_curve_of(ps, ps.drawing.columns, dense ? "rate env" : "rate");
  if (dense) write_mean_of(ps, ps.drawing.columns);
  // The curve drawn over comes last, so that it lies on top where both cover the same times. It
  // gets no mean line.
  if (has_over_curve(ps)) write_curve_of(ps, ps.set_back.over, "rate over");
}

// The long gaps, shaded, with their length where it fits.
void write_gaps(pictures_state& ps) {
  for (std::size_t i = 0; i < ps.drawing.gaps; ++i) {
    const gap_s& g = ps.drawing.gap[i];
    const double x0 = kLeft + column_x(ps, g.from);
    const double x1 = kLeft + column_x(ps, g.to);
    sink_put_literal(ps.text->sink, "<rect class=\"gap\" x=\"");
    put_num(ps, x0);
    sink_put_literal(ps.text->sink, "\" y=\"");
    put_num(ps, ps.layout.top);
    sink_put_literal(ps.text->sink, "\" width=\"");
    // At least one unit wide, so that a gap that is short against the whole span can still be
    // seen.
    put_num(ps, x1 - x0 > 1 ? x1 - x0 : 1);
    sink_put_literal(ps.text->sink, "\" height=\"");
    put_num(ps, ps.layout.bottom - ps.layout.top);
    sink_put_literal(ps.text->sink, "\"/>\n");
    if (x1 - x0 < kGapLabelWidth) continue;
    text_s t{};
    char span[48];
    t.add(span, format_span(span, g.to - g.from));
    t.add(" gap");
    // Leaves 2 free on either side: a label of 12 characters is taken as 72.45 wide and needs a
    // shade of at least 76.45.
    if (text_width(t.text, 10.5) > x1 - x0 - 4) continue;
    put_text(ps, (x0 + x1) / 2, ps.layout.bottom - kNoRateBand - 6, "muted",
             " font-size=\"10.5\" text-anchor=\"middle\"", t.text);
  }
}

// A band along the foot of the plot under the rows without a dose rate.
void write_no_rate_band(pictures_state& ps) {
  if (ps.scan.no_rate_rows == 0) return;
  const plot_columns_s& columns = ps.drawing.columns;
  sink_put_literal(ps.text->sink, "<path class=\"norate\" d=\"");
  for (std::size_t c = 0; c < kPlotColumns;) {
    if (!columns.no_rate[c]) {
      ++c;
      continue;
    }
    // Neighbouring columns share one rectangle. Columns 10 to 14 over a bottom of 417 give
    // "M102,410h5v7h-5z", and the search goes on at column 15.
    std::size_t end = c;
    while (end < kPlotColumns && columns.no_rate[end]) ++end;
    sink_put_char(ps.text->sink, 'M');
    put_point(ps, kLeft + static_cast<double>(c), ps.layout.bottom - kNoRateBand);
    sink_put_char(ps.text->sink, 'h');
    put_num(ps, static_cast<double>(end - c));
    sink_put_char(ps.text->sink, 'v');
    put_num(ps, kNoRateBand);
    sink_put_literal(ps.text->sink, "h-");
    put_num(ps, static_cast<double>(end - c));
    sink_put_char(ps.text->sink, 'z');
    c = end;
  }
  sink_put_literal(ps.text->sink, "\"/>\n");
}

// The foot of the label rows of the interval and calibration-set lines at
// the top of the plot.
double change_labels_bottom(pictures_state& ps) {
  // A kind of change takes a row only if the log has it, by the same counts that plot_write uses
  // to place the rows. With two of them the foot lies 30 below the top of the plot.
  const summary_s& s = ps.scan.summary;
  const int rows =
      (s.interval_changes > 0 ? 1 : 0) + (s.cds_changes > 0 ? 1 : 0) + (s.clock_backwards.count > 0 ? 1 : 0);
  return ps.layout.top + kChangeLabelRow * rows + 4;
}

// ---------------------------------------------------------------- labels

bool overlaps_a_label(const pictures_state& ps, const label_box_s& b) {
  for (std::size_t i = 0; i < ps.drawing.boxes; ++i) {
    const label_box_s& o = ps.drawing.box[i];
    // The comparisons are strict, so boxes that merely touch do not overlap.
    if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) return true;
  }
  return false;
}

void keep_label(pictures_state& ps, const label_box_s& b) {
  // Beyond the capacity a box is not kept, and later labels then take no account of it.
  if (ps.drawing.boxes < kMaxLabelBoxes) ps.drawing.box[ps.drawing.boxes++] = b;
}

// The ring on the largest rate, where no label may go.
void peak_point(pictures_state& ps, double* x, double* y) {
  *x = (x_of_time(ps, ps.scan.max_start) + x_of_time(ps, ps.scan.max_end)) / 2;
  *y = y_of(ps, ps.scan.max);
}

// Takes the place of the ring before the change labels are written, though the ring itself is
// drawn after the curve. The box reaches 5 to each side of a ring of radius 3.5 and leaves room
// for its stroke.
void keep_peak_ring(pictures_state& ps) {
  if (!ps.scan.has_rate) return;
  double x = 0;
  double y = 0;
  peak_point(ps, &x, &y);
  keep_label(ps, label_box_s{x - 5, y - 5, x + 5, y + 5});
}

void write_peak(pictures_state& ps) {
  if (!ps.scan.has_rate) return;
  double x = 0;
  double y = 0;
  peak_point(ps, &x, &y);
  sink_put_literal(ps.text->sink, "<circle class=\"peak\" cx=\"");
  put_num(ps, x);
  sink_put_literal(ps.text->sink, "\" cy=\"");
  put_num(ps, y);
  sink_put_literal(ps.text->sink, "\" r=\"3.5\"/>\n");
  text_s t{};
  char value[48];
  t.add("max ");
  t.add(value, format_significant(value, ps.scan.max, 3));
  t.add(" \xC2\xB5Sv/h, ");
  // The time of day, and the date too when the plot spans more than one.
  char time[kUtcTextLength + 1];
  const std::size_t n = format_utc_readable(ps.text->utc, time, ps.scan.max_end);
  const bool one_day = n > 0 && same_day(ps.scan.t_min, ps.scan.t_max);
  t.add(one_day ? time + 11 : time, one_day ? n - 11 : n);
  // Above the peak, where nothing of the curve is higher, unless the labels
  // of the change lines are there; else beside it. Towards the wider side of
  // the plot, with a halo of the background over the curve around the peak.
  // Above needs room under the label rows and no label where it would go.
  const bool left = x > kLeft + 0.55 * static_cast<double>(kPlotColumns);
  const double width = text_width(t.text, 11.5);
  // ax and bx are the left edges of the text, as the collision boxes need them, whichever end it
  // is anchored at. The anchor itself is tx.
  const double ax = left ? x - 4 - width : x + 4;
  const bool above = y - kPeakLabelHeight >= change_labels_bottom(ps) &&
                     !overlaps_a_label(ps, label_box_s{ax, y - 21, ax + width, y - 6});
  // Beside the ring, level with it, unless a label of the change lines is
  // there: then lowered under their rows.
  const double bx = left ? x - 9 - width : x + 9;
  const bool level = !overlaps_a_label(ps, label_box_s{bx, y - 6, bx + width, y + 7});
  // The lowered text never rises above its level place. With the peak at 110 and the label rows
  // ending at 114, level text would stand at 114 and lowered text stands at 124.
  const double ty = above ? y - 9 : (level ? y + 4 : std::fmax(y + 4, change_labels_bottom(ps) + 10));
  const double tx = above ? (left ? x - 4 : x + 4) : (left ? x - 9 : x + 9);
  put_text(ps, tx, ty, "fg halo", left ? " font-size=\"11.5\" text-anchor=\"end\"" : " font-size=\"11.5\"", t.text);
}

// ---------------------------------------------------------------- events

// The outline of a marker centred at (x, y), relative moves only.
void put_marker(pictures_state& ps, std::uint8_t kind, double x, double y) {
  // The caller has a path open, and each marker adds a closed outline to it, so a whole lane is
  // one element.
  sink_put_char(ps.text->sink, 'M');
  switch (kind) {
    case kRateAlarm:  // a triangle pointing down
      put_point(ps, x - 4.5, y - 4);
      sink_put_literal(ps.text->sink, "h9l-4.5 8z");
      break;
    case kDoseAlarm:  // a diamond
      put_point(ps, x, y - 5);
      // In SVG path data a minus sign also parts two numbers, so no spaces are needed before the
      // negative ones.
      sink_put_literal(ps.text->sink, "l4.5 5-4.5 5-4.5-5z");
      break;
    default:  // a triangle pointing up
      put_point(ps, x - 4.5, y + 4);
      sink_put_literal(ps.text->sink, "h9l-4.5-8z");
      break;
  }
}

// These names must be among the classes of kStyle, which give the markers their colours.
const char* marker_class(std::uint8_t kind) {
  switch (kind) {
    case kRateAlarm: return "ra";
    case kDoseAlarm: return "da";
    default: return "ov";
  }
}

// The markers of one lane, columns closer than kMarkerSpacing drawn as one.
// Calls `each` with the x of a marker and the events it stands for.
template <typename F>
void lane_markers(pictures_state& ps, std::uint8_t kind, F each) {
  const std::uint32_t* count = ps.drawing.alarms[lane_of(kind)];
  // Far enough to the left that the first column with an event starts a marker of its own.
  double x = -1e9;
  std::uint64_t n = 0;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    if ((ps.drawing.events[c] & kind) == 0) continue;
    // The distance is taken from the first column of the marker, which stays where it is. Events
    // in columns 10, 12 and 14 give markers at 10 and 14: 12 is within 3 of 10, but 14 is not. A
    // long run thus stays a row of markers and does not shrink to one.
    if (x_of_column(c) - x < kMarkerSpacing) {
      n += count[c];
      continue;
    }
    // A marker is handed on only when the next one starts, as its count is complete only then. The
    // last is handed on after the loop.
    if (n > 0) each(x, n);
    x = x_of_column(c);
    n = count[c];
  }
  if (n > 0) each(x, n);
}

// "×3" beside a marker of three alarms at once, where the next marker of the
// lane leaves room for it.
void write_marker_counts(pictures_state& ps, std::uint8_t kind, double y) {
  // Whether a count fits depends on the next marker, so a count waits here until that marker is
  // known.
  double pending_x = 0;
  std::uint64_t pending = 0;
  const auto label = [&](double next_x) {
    // One event needs no count. This also covers the first call, when no marker is waiting yet.
    if (pending < 2) return;
    text_s t{};
    t.add("\xC3\x97");
    t.add_number(pending);
    const double width = text_width(t.text, 10);
    // The count starts 6 right of its marker and keeps 2 clear of the next. "×3" is taken as 11.5
    // wide, so the next marker must be at least 19.5 away; otherwise the count is left out.
    if (pending_x + 6 + width + 2 > next_x || pending_x + 6 + width > kRight) return;
    put_text(ps, pending_x + 6, y + 3.5, "muted", " font-size=\"10\"", t.text);
  };
  lane_markers(ps, kind, [&](double x, std::uint64_t n) {
    label(x);
    pending_x = x;
    pending = n;
  });
  // The last marker has no neighbour, so only the right edge of the plot limits its count.
  label(1e9);
}

void write_markers(pictures_state& ps) {
  for (std::size_t lane = 0; lane < ps.layout.lanes; ++lane) {
    const std::uint8_t kind = ps.layout.lane_kinds[lane];
    const double y = ps.layout.lanes_top + kLaneHeight * (static_cast<double>(lane) + 0.5);
    sink_put_literal(ps.text->sink, "<path class=\"");
    sink_put(ps.text->sink, marker_class(kind));
    sink_put_literal(ps.text->sink, "\" d=\"");
    lane_markers(ps, kind, [&ps, y, kind](double x, std::uint64_t) { put_marker(ps, kind, x, y); });
    sink_put_literal(ps.text->sink, "\"/>\n");
    write_marker_counts(ps, kind, y);
  }
}

// Vertical lines through the plot for the changes of one kind, one label
// each where there is room for it, on a label row of their own.
void write_change_lines(pictures_state& ps, std::uint8_t kind, const char* line_class, const char* label_class,
                        double label_y) {
  bool any = false;
  // Looks first whether there is a change at all, as a path without data would be written
  // otherwise.
  for (std::size_t c = 0; c < kPlotColumns && !any; ++c) any = (ps.drawing.events[c] & kind) != 0;
  if (!any) return;
  sink_put_literal(ps.text->sink, "<path class=\"");
  sink_put(ps.text->sink, line_class);
  sink_put_literal(ps.text->sink, "\" d=\"");
  double last = -1e9;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    // Lines closer than kMarkerSpacing to the last one drawn are left out. The labels below still
    // try every column with a change.
    if ((ps.drawing.events[c] & kind) == 0 || x_of_column(c) - last < kMarkerSpacing) continue;
    last = x_of_column(c);
    sink_put_char(ps.text->sink, 'M');
    put_point(ps, last, ps.layout.top);
    sink_put_char(ps.text->sink, 'V');
    put_num(ps, ps.layout.bottom);
  }
  sink_put_literal(ps.text->sink, "\"/>\n");
  double free_from = -1e9;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    if ((ps.drawing.events[c] & kind) == 0) continue;
    text_s t{};
    if (kind == kCdsChange) {
      t.add("calibration set ");
      // Sets are stored from 0 and shown from 1.
      t.add_number(ps.drawing.cds[c] + 1U);
    } else if (kind == kClockBack) {
      char span[48];
      t.add("clock set back ");
      t.add(span, format_span(span, ps.set_back.seconds[c]));
    } else {
      add_interval(&t, ps.drawing.interval[c]);
    }
    // Right of the line, or left of it where the right side has no room
    // for it: the right end of the plot, another label, the peak's ring or
    // a label of another row.
    const double width = text_width(t.text, 10.5);
    const double right = x_of_column(c) + 3;
    const double left = x_of_column(c) - 3 - width;
    // The box reaches from 10 above the baseline to 3 below it, with half of the label gap at
    // either end.
    const auto box_at = [&](double x) {
      return label_box_s{x - kLabelGap / 2, label_y - 10, x + width + kLabelGap / 2, label_y + 3};
    };
    // free_from keeps the labels of this row apart. The boxes add what other rows and the ring
    // have taken.
    const auto fits = [&](double x) {
      return x >= free_from && x >= kLeft && x + width <= kRight && !overlaps_a_label(ps, box_at(x));
    };
    // Where the right side has no room the left one is tried, and where that has none either the
    // line stays without a label.
    const double x = fits(right) ? right : left;
    if (!fits(x)) continue;
    put_text(ps, x, label_y, label_class, " font-size=\"10.5\"", t.text);
    // Kept for the rows written after this one and for the label of the largest rate, which moves
    // aside for it.
    keep_label(ps, box_at(x));
    free_from = x + width + kLabelGap;
  }
}

// ---------------------------------------------------------------- legend

void write_legend_symbol(pictures_state& ps, const legend_item_s& item) {
  // item.y is the baseline of the text; 4 above it is about the middle of the letters, where the
  // symbol is centred. The symbols use the classes of the plot, so their colours follow it in both
  // schemes.
  const double x = item.x;
  const double y = item.y - 4;
  switch (item.symbol) {
    case kSymbolCurve: put_line(ps, "rate", x, y, x + 20, y); break;
    case kSymbolBreak:
      put_line(ps, "rate", x, y, x + 7, y);
      put_line(ps, "rate", x + 13, y, x + 20, y);
      break;
    case kSymbolNoRate:
      sink_put_literal(ps.text->sink, "<rect class=\"norate\" x=\"");
      put_num(ps, x + 2);
      sink_put_literal(ps.text->sink, "\" y=\"");
      put_num(ps, y - 3.5);
      sink_put_literal(ps.text->sink, "\" width=\"16\" height=\"7\"/>\n");
      break;
    case kSymbolRateAlarm:
    case kSymbolDoseAlarm:
    case kSymbolOverflow: {
      const std::uint8_t kind = item.symbol == kSymbolRateAlarm   ? kRateAlarm
                                : item.symbol == kSymbolDoseAlarm ? kDoseAlarm
                                                                  : kOverflow;
      sink_put_literal(ps.text->sink, "<path class=\"");
      sink_put(ps.text->sink, marker_class(kind));
      sink_put_literal(ps.text->sink, "\" d=\"");
      put_marker(ps, kind, x + 10, y);
      sink_put_literal(ps.text->sink, "\"/>\n");
      break;
    }
    case kSymbolCds: put_line(ps, "cds", x + 10, y - 7, x + 10, y + 7); break;
    case kSymbolInterval: put_line(ps, "pi", x + 10, y - 7, x + 10, y + 7); break;
    case kSymbolClockBack: put_line(ps, "back", x + 10, y - 7, x + 10, y + 7); break;
    case kSymbolOver: put_line(ps, "rate over", x, y, x + 20, y); break;
    case kSymbolPeak:
      sink_put_literal(ps.text->sink, "<circle class=\"peak\" cx=\"");
      put_num(ps, x + 10);
      sink_put_literal(ps.text->sink, "\" cy=\"");
      put_num(ps, y);
      sink_put_literal(ps.text->sink, "\" r=\"3.5\"/>\n");
      break;
    default: break;
  }
}

void write_legend(pictures_state& ps) {
  for (std::size_t i = 0; i < ps.layout.legend_count; ++i) {
    const legend_item_s& item = ps.layout.legend[i];
    write_legend_symbol(ps, item);
    // The same offset that place_legend reckoned with when it measured the item.
    const double x = item.symbol == kSymbolNote ? item.x : item.x + kLegendSymbolWidth;
    put_text(ps, x, item.y, item.symbol == kSymbolNote ? "muted" : "fg", " font-size=\"12\"", item.label.text);
  }
}

void write_empty_notice(pictures_state& ps) {
  // Without a rate there is no curve, so the words stand in the middle of the frame. Rows may be
  // there all the same, and the text tells the cases apart.
  if (ps.scan.has_rate) return;
  const char* text = ps.scan.has_rows           ? "No row of this log has a dose rate"
                     : ps.scan.summary.rows > 0 ? "The clock was never set: no row has a time to plot"
                                                : "This log has no data rows";
  put_text(ps, (kLeft + kRight) / 2, (ps.layout.top + ps.layout.bottom) / 2, "muted",
           " font-size=\"15\" text-anchor=\"middle\"", text);
}

// ---------------------------------------------------------------- the picture

void write_open(pictures_state& ps, plot_form_E form) {
  // An XML declaration may stand only at the very start of a document, so a picture inside a page
  // goes without it.
  if (form == plot_form_E::standalone) sink_put_literal(ps.text->sink, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  sink_put_literal(ps.text->sink, "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"klplot\" role=\"img\" width=\"");
  put_num(ps, kWidth);
  sink_put_literal(ps.text->sink, "\" height=\"");
  put_num(ps, ps.layout.height);
  sink_put_literal(ps.text->sink, "\" viewBox=\"0 0 ");
  put_num(ps, kWidth);
  sink_put_char(ps.text->sink, ' ');
  put_num(ps, ps.layout.height);
  // The data attributes let a page turn a position back into a time: data-t0 to data-t1 lie evenly
  // over data-x0 to data-x1. The y values bound the plot.
  sink_put_literal(ps.text->sink, "\" data-t0=\"");
  sink_put_signed(ps.text->sink, ps.drawing.t0);
  sink_put_literal(ps.text->sink, "\" data-t1=\"");
  sink_put_signed(ps.text->sink, ps.drawing.t1);
  sink_put_literal(ps.text->sink, "\" data-x0=\"");
  put_num(ps, kLeft);
  sink_put_literal(ps.text->sink, "\" data-x1=\"");
  put_num(ps, kRight);
  sink_put_literal(ps.text->sink, "\" data-y0=\"");
  put_num(ps, ps.layout.top);
  sink_put_literal(ps.text->sink, "\" data-y1=\"");
  put_num(ps, ps.layout.bottom);
  // A page that holds the picture shows values under the pointer; a tooltip
  // of the title would cover them.
  sink_put(ps.text->sink, form == plot_form_E::standalone ? "\">\n<title>Dose rate over time</title>\n<style>"
                                                          : "\" aria-label=\"Dose rate over time\">\n<style>");
  sink_put_literal(ps.text->sink, kStyle);
  // Both tests match those for writing the elements, so a picture that uses one of these classes
  // carries its style.
  if (ps.layout.stopped && ps.scan.summary.salvaged) sink_put_literal(ps.text->sink, kSalvageStyle);
  if (ps.scan.summary.clock_backwards.count > 0) sink_put_literal(ps.text->sink, kClockBackStyle);
  sink_put_literal(ps.text->sink, "</style>\n<rect class=\"bg\" width=\"100%\" height=\"100%\"/>\n");
}

}  // namespace

void plot_reset(pictures_state& ps) {
  std::memset(&ps.scan, 0, sizeof ps.scan);
  // Must follow the clearing of ps.scan, as the summary lies inside it and would be wiped again.
  // ps.set_back is not cleared here: plot_begin_drawing sees to it.
  summary_reset(&ps.scan.summary);
  std::memset(&ps.drawing, 0, sizeof ps.drawing);
}

klreport_records plot_scan_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.device = on_scan_device;
  r.bad_data = on_scan_bad_data;
  r.valid_bytes = on_scan_valid_bytes;
  r.row = on_scan_row;
  r.interval_changed = on_scan_interval;
  r.new_timestamp = on_scan_timestamp;
  r.oob_interval = on_scan_oob;
  r.dose_rate_overflow = on_scan_overflow;
  r.dose_alarm = on_scan_dose_alarm;
  r.dose_rate_alarm = on_scan_rate_alarm;
  r.cds_changed = on_scan_cds;
  r.anomaly = on_scan_anomaly;
  return r;
}

summary_s* plot_summary(pictures_state& ps) { return &ps.scan.summary; }

// The middle of the bin that holds the k-th rate above 0, from 0.
double binned_rate(const pictures_state& ps, std::uint64_t k) {
  std::uint64_t below = 0;
  std::size_t b = 0;
  // Stops at the first bin whose running total passes k. With 3, 0 and 5 rates in the first bins,
  // k = 2 lies in the first and k = 3 in the third. The last bin is not added up, so b stays a
  // valid index.
  for (; b + 1 < kRateBins; ++b) {
    below += ps.scan.rate_bins[b];
    if (below > k) break;
  }
  // Setting the highest of the bits that were shifted out gives the middle of the bin: bin 508
  // holds the rates from 1.0 to just under 1.25 and gives 1.125.
  const std::uint32_t bits = (static_cast<std::uint32_t>(b) << kRateBinShift) | (1U << (kRateBinShift - 1));
  float rate = 0;
  std::memcpy(&rate, &bits, sizeof rate);
  return rate;
}

// Whether the largest rate stands more than kToweringRatio times over the
// median of the rates above 0 (of an even count, the mean of the middle two).
bool towering(const pictures_state& ps) {
  std::uint64_t n = 0;
  for (std::size_t b = 0; b < kRateBins; ++b) n += ps.scan.rate_bins[b];
  // Without a rate above 0 there is no median, and n - 1 would wrap around below.
  if (n == 0) return false;
  // Of 5 rates both indices are 2, the middle one; of 4 they are 1 and 2, and the two are
  // averaged.
  const double median = (binned_rate(ps, (n - 1) / 2) + binned_rate(ps, n / 2)) / 2;
  // The median is as coarse as its bin: with all the middle rates in bin 508 it is 1.125, and the
  // largest must be above 22.5.
  return ps.scan.max > kToweringRatio * median;
}

void plot_begin_drawing(pictures_state& ps) {
  // A log without rows gets an hour from 1970 to stand on; every row lasts a
  // second at least, so a log with rows has a span.
  ps.drawing.t0 = ps.scan.has_rows ? ps.scan.t_min : 0;
  ps.drawing.t1 = ps.scan.has_rows && ps.scan.t_max > ps.scan.t_min ? ps.scan.t_max : ps.drawing.t0 + 3600;
  ps.drawing.axis = rate_axis(ps.scan.min_positive, ps.scan.has_rate ? ps.scan.max : 0, towering(ps));
  columns_clear(&ps.drawing.columns);
  std::memset(ps.drawing.events, 0, sizeof ps.drawing.events);
  ps.drawing.clock = 0;
  ps.drawing.continuity = continuity_s{};
  ps.set_back.enabled = ps.scan.summary.clock_backwards.count > 0;
  // A log without either takes the short way in draw_row, straight into the main columns.
  ps.drawing.unusual = ps.set_back.enabled || ps.scan.unplotted > 0;
  // Set back for every log, since has_over_curve is asked even where no clock was set back.
  ps.set_back.used = false;
  // Cleared only for a log that needs it; the drawing run tests `enabled` before it touches the
  // second columns or the seconds.
  if (ps.set_back.enabled) {
    columns_clear(&ps.set_back.over);
    std::memset(ps.set_back.seconds, 0, sizeof ps.set_back.seconds);
    ps.set_back.continuity = continuity_s{};
  }
  ps.drawing.has_reached = false;
  ps.drawing.reached = 0;
  ps.drawing.last_row_end = 0;
  ps.drawing.skip_row = false;
  std::memset(ps.drawing.alarms, 0, sizeof ps.drawing.alarms);
  ps.drawing.has_previous = false;
  ps.drawing.gaps = 0;
  // plot_write fills the boxes but does not empty them, so that has to happen before each picture.
  ps.drawing.boxes = 0;
}

// The callbacks not set here stay null, and the replay passes over their items. Device texts and
// bad data are already in the summary.
klreport_records plot_draw_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.row = on_draw_row;
  r.interval_changed = on_draw_interval;
  r.new_timestamp = on_draw_timestamp;
  r.dose_rate_overflow = on_draw_overflow;
  r.dose_alarm = on_draw_dose_alarm;
  r.dose_rate_alarm = on_draw_rate_alarm;
  r.cds_changed = on_draw_cds;
  r.anomaly = on_draw_anomaly;
  return r;
}

std::int32_t plot_runs(pictures_state& ps, record_run_fn run, void* context, const klreport_records* scan_records) {
  plot_reset(ps);
  const klreport_records own = plot_scan_records();
  klreport_result result{};
  result.size = sizeof result;
  // A caller's own scan callbacks take the place of ours, so they have to pass the items on to
  // ours: plot_begin_drawing relies on what those leave in ps.scan.
  const klreport_records keep = record_log_begin(ps, scan_records != nullptr ? *scan_records : own);
  run(context, &keep, &result);
  // How the run ended is known only once it returns. The summary takes it here, before the layout
  // asks whether the log was stopped.
  summary_finish(&ps.scan.summary, result.code, result.line, result.message, std::strlen(result.message));
  if (result.salvaged != 0) summary_salvaged(&ps.scan.summary, result.salvaged_rows);
  summary_stopped(&ps.scan.summary, result.stop);
  // Belongs between the runs: it needs the complete scan, and the drawing callbacks need its time
  // range and cleared columns.
  plot_begin_drawing(ps);
  // Replays the kept items, or decodes again where they did not fit. No result is taken from this
  // run; the code returned is the scan's.
  record_log_run(ps, run, context, plot_draw_records());
  return result.code;
}

// Writes an array with an entry for every column, [low, high] or null, so that the index of an
// entry is its column. The rows drawn over after a clock was set back are not in it.
void plot_write_columns(pictures_state& ps) {
  const plot_columns_s& columns = ps.drawing.columns;
  sink_put_char(ps.text->sink, '[');
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    if (c > 0) sink_put_char(ps.text->sink, ',');
    if (!columns.drawn[c]) {
      sink_put_literal(ps.text->sink, "null");
      continue;
    }
    // Room for two numbers, the two brackets and the comma between them.
    char* o = sink_reserve(ps.text->sink, 2 * kRateLabelCapacity + 3);
    *o++ = '[';
    o += format_significant(o, columns.low[c], 4);
    *o++ = ',';
    o += format_significant(o, columns.high[c], 4);
    *o++ = ']';
    sink_commit(ps.text->sink, o);
  }
  sink_put_char(ps.text->sink, ']');
}

void plot_write(pictures_state& ps, plot_form_E form) {
  // The steps below read the layout, and the opening tag already needs the height that the legend
  // gives it.
  plan_layout(ps);
  write_open(ps, form);
  write_title(ps);
  write_subtitle(ps);
  if (ps.layout.stopped) write_stop_line(ps);
  write_rate_axis(ps);
  write_time_axis(ps);
  // Shades and band go first, so that the lines, the labels and the curve lie on top of them.
  write_gaps(ps);
  write_no_rate_band(ps);
  keep_peak_ring(ps);
  // The label rows fill up from the top: this one has its baseline at top + 12, and the next moves
  // up into its place when the log has no interval change.
  write_change_lines(ps, kIntervalChange, "pi", "muted", ps.layout.top + kChangeLabelRow - 1);
  write_change_lines(ps, kCdsChange, "cds", "cdst",
                     ps.layout.top + kChangeLabelRow * (ps.scan.summary.interval_changes > 0 ? 2 : 1) - 1);
  // Counts the rows already taken. With both of them, the labels of the clock have their baseline
  // at top + 38.
  const int rows_above = (ps.scan.summary.interval_changes > 0 ? 1 : 0) + (ps.scan.summary.cds_changes > 0 ? 1 : 0);
  write_change_lines(ps, kClockBack, "back", "backt", ps.layout.top + kChangeLabelRow * (rows_above + 1) - 1);
  write_frame(ps);
  write_curve(ps);
  // After the change lines, whose label boxes decide where its text can go, and after the curve,
  // so that the ring lies on top.
  write_peak(ps);
  write_markers(ps);
  write_empty_notice(ps);
  write_legend(ps);
  sink_put_literal(ps.text->sink, "</svg>\n");
}

}  // namespace klreport
