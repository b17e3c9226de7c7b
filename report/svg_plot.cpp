#include "report/svg_plot.h"

#include <cmath>
#include <cstring>

#include "report/decimal.h"
#include "report/markup_text.h"
#include "report/plot_columns.h"
#include "report/rate_axis.h"
#include "report/sink_writer.h"
#include "report/stop_text.h"
#include "report/time_axis.h"
#include "report/utc_calendar.h"
#include "report/utc_text.h"

namespace klreport {
namespace {

// ---------------------------------------------------------------- layout

constexpr double kWidth = 960;
constexpr double kLeft = 92;  // room for the rate labels and the rotated axis title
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
constexpr double kLabelGap = 6;
constexpr double kNoRateBand = 7;
constexpr double kChangeLabelRow = 13;
constexpr double kPeakLabelHeight = 21;
// A gap between two rows longer than this many of their intervals, and than
// kGapSeconds, is shaded with its length; the longest kMaxGaps are kept.
constexpr std::int64_t kGapIntervals = 3;
constexpr std::int64_t kGapSeconds = 1800;
constexpr std::size_t kMaxGaps = 32;
constexpr double kGapLabelWidth = 44;
// Rates above 0 counted by the top bits of their float: a fifth of an
// octave a bin, enough to find the median to the factor that matters.
constexpr int kRateBinShift = 21;
constexpr std::size_t kRateBins = 1024;
// A largest rate this many times the median gets a log axis.
constexpr double kToweringRatio = 20;
// Label boxes a picture keeps, to set no label over another.
constexpr std::size_t kMaxLabelBoxes = 96;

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

enum event_bits : std::uint8_t {
  kRateAlarm = 1,
  kDoseAlarm = 2,
  kOverflow = 4,
  kCdsChange = 8,
  kIntervalChange = 16,
  kClockBack = 32,
};

// Whether the next row with a rate continues the curve: it does when it
// starts where the last one ended, with no new timestamp, stop or row
// without a rate in between.
struct continuity_s {
  bool open;
  std::int64_t end;
};

bool continues(continuity_s* c, const klreport_row& row) {
  const bool joined = c->open && row.time - static_cast<std::int64_t>(row.interval) == c->end;
  c->open = true;
  c->end = row.time;
  return joined;
}

struct scan_s {
  summary_s summary;
  bool has_rows;
  std::int64_t t_min;  // earliest start and latest end of a row
  std::int64_t t_max;
  bool has_rate;
  float min_positive;  // 0 while no rate above 0 was met
  float max;
  bool has_zero;
  std::int64_t max_start;  // the first row with the largest rate
  std::int64_t max_end;
  std::uint32_t rate_rows;
  std::uint32_t no_rate_rows;
  std::uint32_t breaks;  // rows with a rate that do not continue the curve
  continuity_s continuity;
  // Rows before the first timestamp: their times count from 1970, so they
  // are left out of the time axis and the curve. skip_row: the row that
  // comes next is one.
  bool skip_row;
  std::uint32_t unplotted;
  std::uint32_t rate_bins[kRateBins];
};

struct gap_s {
  std::int64_t from;  // end of the row before
  std::int64_t to;    // start of the row after
};

struct label_box_s {
  double x0, y0, x1, y1;
};

struct drawing_s {
  std::int64_t t0;
  std::int64_t t1;
  rate_axis_s axis;
  plot_columns_s columns;
  std::uint8_t events[kPlotColumns];
  std::uint8_t cds[kPlotColumns];        // the set of the last change in the column
  std::uint32_t interval[kPlotColumns];  // the interval of the last change in the column
  std::int64_t clock;                    // the log's clock: end of the last row, or the last timestamp
  continuity_s continuity;
  bool has_reached;
  std::int64_t reached;                   // the latest end of a row drawn
  std::int64_t last_row_end;              // end of the row before, where a set-back is marked
  bool skip_row;                          // the next row is one before the first timestamp
  bool unusual;                           // the log's clock was set back or not set: draw_unusual_row
  std::uint32_t alarms[3][kPlotColumns];  // rate alarms, dose alarms and overflows by column
  bool has_previous;                      // a row was drawn: previous_end holds its end
  std::int64_t previous_end;
  std::size_t gaps;
  gap_s gap[kMaxGaps];
  std::size_t boxes;
  label_box_s box[kMaxLabelBoxes];
};

// After the clock was set back, the rows that start before the latest end
// drawn so far would run over the curve already there: they are drawn as a
// curve of their own. Kept apart from the drawing, and cleared only for a log
// whose clock was set back: the others draw as they did.
struct set_back_s {
  bool enabled;  // the scan met a set-back
  bool used;     // a row was drawn over
  plot_columns_s over;
  continuity_s continuity;
  std::int64_t seconds[kPlotColumns];  // the largest set-back marked in the column
};

scan_s scan;
drawing_s drawing;
set_back_s set_back;

// ---------------------------------------------------------------- scan run

void scan_row(const klreport_row& row) {
  const std::int64_t start = row.time - static_cast<std::int64_t>(row.interval);
  if (!scan.has_rows || start < scan.t_min) scan.t_min = start;
  if (!scan.has_rows || row.time > scan.t_max) scan.t_max = row.time;
  scan.has_rows = true;
  if (row.has_rate == 0) {
    ++scan.no_rate_rows;
    scan.continuity.open = false;
    return;
  }
  const bool joined = continues(&scan.continuity, row);
  if (scan.rate_rows > 0 && !joined) ++scan.breaks;
  ++scan.rate_rows;
  const float v = row.usv_h;
  if (v > 0 && (scan.min_positive == 0 || v < scan.min_positive)) scan.min_positive = v;
  if (v > 0) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    ++scan.rate_bins[bits >> kRateBinShift];
  }
  if (v <= 0) scan.has_zero = true;
  if (!scan.has_rate || v > scan.max) {
    scan.max = v;
    scan.max_start = start;
    scan.max_end = row.time;
  }
  scan.has_rate = true;
}

void on_scan_device(void*, std::int32_t field, const char* text, std::size_t length) {
  summary_on_device(&scan.summary, field, text, length);
}
void on_scan_bad_data(void*, std::int32_t kind, std::uint8_t value) { summary_on_bad_data(&scan.summary, kind, value); }
void on_scan_valid_bytes(void*, std::uint16_t count) { summary_on_valid_bytes(&scan.summary, count); }
void on_scan_row(void*, const klreport_row* row) {
  summary_on_row(&scan.summary, row);
  if (!scan.skip_row) {
    scan_row(*row);
    return;
  }
  scan.skip_row = false;
  ++scan.unplotted;
}
void on_scan_anomaly(void*, const klreport_anomaly* anomaly) {
  summary_on_anomaly(&scan.summary, anomaly);
  if (anomaly->kind == KLREPORT_CLOCK_UNSET) scan.skip_row = true;
}
void on_scan_interval(void*, std::uint32_t seconds) {
  summary_on_interval_changed(&scan.summary, seconds);
  if (seconds == 0) scan.continuity.open = false;
}
void on_scan_timestamp(void*, std::int64_t time) {
  summary_on_new_timestamp(&scan.summary, time);
  scan.continuity.open = false;
}
void on_scan_oob(void*, std::int64_t time, std::uint32_t seconds) {
  summary_on_oob_interval(&scan.summary, time, seconds);
}
void on_scan_overflow(void*) { summary_on_dose_rate_overflow(&scan.summary); }
void on_scan_dose_alarm(void*) { summary_on_dose_alarm(&scan.summary); }
void on_scan_rate_alarm(void*) { summary_on_dose_rate_alarm(&scan.summary); }
void on_scan_cds(void*, std::uint8_t cds) { summary_on_cds_changed(&scan.summary, cds); }

// ---------------------------------------------------------------- drawing run

// Position of time t in columns from the left edge of the plot.
double column_x(std::int64_t t) {
  const double x = static_cast<double>(t - drawing.t0) * static_cast<double>(kPlotColumns) /
                   static_cast<double>(drawing.t1 - drawing.t0);
  return x < 0 ? 0 : x > static_cast<double>(kPlotColumns) ? static_cast<double>(kPlotColumns) : x;
}

void close_curves() {
  drawing.continuity.open = false;
  set_back.continuity.open = false;
}

// A row into `columns` with its `continuity`; a row without a rate goes to
// the band at the foot.
void draw_into(const klreport_row& row, plot_columns_s* columns, continuity_s* continuity) {
  const double x0 = column_x(row.time - static_cast<std::int64_t>(row.interval));
  const double x1 = column_x(row.time);
  if (row.has_rate == 0) {
    close_curves();
    columns_add_no_rate(&drawing.columns, x0, x1);
    return;
  }
  const bool joined = continues(continuity, row);
  columns_add_rate(columns, x0, x1, row.usv_h, joined);
}

// A row of a log whose clock was set back or not set: a row before the first
// timestamp is left out, and one that starts before the latest end drawn
// goes to the curve drawn over.
void draw_unusual_row(const klreport_row& row) {
  drawing.last_row_end = row.time;
  if (drawing.skip_row) {
    drawing.skip_row = false;
    close_curves();
    return;
  }
  const std::int64_t start = row.time - static_cast<std::int64_t>(row.interval);
  const bool over = set_back.enabled && drawing.has_reached && start < drawing.reached;
  if (!over) {
    drawing.has_reached = true;
    drawing.reached = row.time;
  }
  if (over && row.has_rate != 0) set_back.used = true;
  draw_into(row, over ? &set_back.over : &drawing.columns, over ? &set_back.continuity : &drawing.continuity);
}

// A long gap before the row: kept for its shade, the longest first when the
// log has more than there is room for.
void note_gap(const klreport_row& row) {
  const std::int64_t start = row.time - static_cast<std::int64_t>(row.interval);
  const std::int64_t gap = start - drawing.previous_end;
  const bool long_gap =
      drawing.has_previous && gap > kGapSeconds && gap > kGapIntervals * static_cast<std::int64_t>(row.interval);
  drawing.has_previous = true;
  drawing.previous_end = row.time;
  if (!long_gap) return;
  std::size_t at = drawing.gaps;
  if (at == kMaxGaps) {
    at = 0;
    for (std::size_t i = 1; i < kMaxGaps; ++i) {
      if (drawing.gap[i].to - drawing.gap[i].from < drawing.gap[at].to - drawing.gap[at].from) at = i;
    }
    if (drawing.gap[at].to - drawing.gap[at].from >= gap) return;
  } else {
    ++drawing.gaps;
  }
  drawing.gap[at] = gap_s{start - gap, start};
}

void draw_row(const klreport_row& row) {
  if (!(drawing.unusual && drawing.skip_row)) note_gap(row);
  drawing.clock = row.time;
  if (drawing.unusual) {
    draw_unusual_row(row);
    return;
  }
  draw_into(row, &drawing.columns, &drawing.continuity);
}

// A clock set back: marked at the end of the row before it, where the log
// was when the clock went back.
void mark_set_back(std::int64_t seconds) {
  if (!set_back.enabled) return;
  const std::size_t c = column_of(column_x(drawing.last_row_end));
  drawing.events[c] |= kClockBack;
  if (seconds > set_back.seconds[c]) set_back.seconds[c] = seconds;
}

std::size_t clock_column() { return column_of(column_x(drawing.clock)); }

std::size_t lane_of(std::uint8_t kind) { return kind == kRateAlarm ? 0 : kind == kDoseAlarm ? 1 : 2; }

void mark_event(std::uint8_t kind) {
  const std::size_t c = clock_column();
  drawing.events[c] |= kind;
  ++drawing.alarms[lane_of(kind)][c];
}

void on_draw_row(void*, const klreport_row* row) { draw_row(*row); }
void on_draw_anomaly(void*, const klreport_anomaly* anomaly) {
  if (anomaly->kind == KLREPORT_CLOCK_UNSET) drawing.skip_row = true;
  if (anomaly->kind == KLREPORT_CLOCK_BACKWARDS) mark_set_back(anomaly->seconds);
}
void on_draw_interval(void*, std::uint32_t seconds) {
  if (seconds == 0) close_curves();
  const std::size_t c = clock_column();
  drawing.events[c] |= kIntervalChange;
  drawing.interval[c] = seconds;
}
void on_draw_timestamp(void*, std::int64_t time) {
  drawing.clock = time;
  close_curves();
}
void on_draw_overflow(void*) { mark_event(kOverflow); }
void on_draw_dose_alarm(void*) { mark_event(kDoseAlarm); }
void on_draw_rate_alarm(void*) { mark_event(kRateAlarm); }
void on_draw_cds(void*, std::uint8_t cds) {
  const std::size_t c = clock_column();
  drawing.events[c] |= kCdsChange;
  drawing.cds[c] = cds;
}

// ---------------------------------------------------------------- output helpers

// A coordinate or length in tenths of a pixel: "412", "412.5", "-3.2".
void put_num(double v) {
  char* o = sink_reserve(24);
  long long tenths = std::llround(v * 10);
  if (tenths < 0) {
    *o++ = '-';
    tenths = -tenths;
  }
  o = put_decimal(o, static_cast<std::uint64_t>(tenths / 10));
  if (tenths % 10 != 0) {
    *o++ = '.';
    *o++ = static_cast<char>('0' + tenths % 10);
  }
  sink_commit(o);
}

void put_point(double x, double y) {
  put_num(x);
  sink_put_char(',');
  put_num(y);
}

// <text x=".." y=".." class=".." [more attributes]> without the text.
void open_text(double x, double y, const char* cls, const char* more = "") {
  sink_put_literal("<text x=\"");
  put_num(x);
  sink_put_literal("\" y=\"");
  put_num(y);
  sink_put_literal("\" class=\"");
  sink_put(cls);
  sink_put_char('"');
  sink_put(more);
  sink_put_char('>');
}

// Text of our own (UTF-8, no markup characters in it).
void put_text(double x, double y, const char* cls, const char* more, const char* text) {
  open_text(x, y, cls, more);
  sink_put(text);
  sink_put_literal("</text>\n");
}

void put_line(const char* cls, double x1, double y1, double x2, double y2) {
  sink_put_literal("<path class=\"");
  sink_put(cls);
  sink_put_literal("\" d=\"M");
  put_point(x1, y1);
  sink_put_char('L');
  put_point(x2, y2);
  sink_put_literal("\"/>\n");
}

// Characters of UTF-8 text, for its width.
std::size_t characters(const char* text) {
  std::size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
  return n;
}

double text_width(const char* text, double font_size) {
  return static_cast<double>(characters(text)) * kCharWidth12 * font_size / 12;
}

// A bounded text builder for labels and titles.
struct text_s {
  char text[512];
  std::size_t n;

  void add(const char* s, std::size_t length) {
    if (length > sizeof text - 1 - n) length = sizeof text - 1 - n;
    std::memcpy(text + n, s, length);
    n += length;
    text[n] = '\0';
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void add_number(std::uint64_t v) {
    char digits[24];
    add(digits, static_cast<std::size_t>(put_decimal(digits, v) - digits));
  }
};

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

struct legend_item_s {
  std::uint8_t symbol;
  text_s label;
  double x;
  double y;
};

enum legend_symbol : std::uint8_t {
  kSymbolCurve,
  kSymbolBreak,
  kSymbolNoRate,
  kSymbolRateAlarm,
  kSymbolDoseAlarm,
  kSymbolOverflow,
  kSymbolCds,
  kSymbolInterval,
  kSymbolPeak,
  kSymbolClockBack,
  kSymbolOver,
  kSymbolNote,
};

constexpr std::size_t kMaxLegendItems = 13;
constexpr double kLegendSymbolWidth = 26;
constexpr double kLegendItemGap = 22;

struct layout_s {
  bool stopped;
  double lanes_top;
  std::uint8_t lane_kinds[3];  // the marker kinds present, top lane first
  std::size_t lanes;
  double top;
  double bottom;
  std::size_t legend_count;
  legend_item_s legend[kMaxLegendItems];
  double height;
};

layout_s layout;

void add_legend(std::uint8_t symbol, const char* text, std::uint32_t count, bool with_count) {
  if (layout.legend_count == kMaxLegendItems) return;
  legend_item_s& item = layout.legend[layout.legend_count++];
  item.symbol = symbol;
  item.label.n = 0;
  item.label.text[0] = '\0';
  item.label.add(text);
  if (with_count) {
    item.label.add(" (");
    item.label.add_number(count);
    item.label.add(")");
  }
}

bool has_over_curve() { return set_back.used; }

// "12 rows are not plotted: logged before the clock was set, their times
// count from 1970"
void add_unplotted_note() {
  if (scan.unplotted == 0 || layout.legend_count == kMaxLegendItems) return;
  legend_item_s& item = layout.legend[layout.legend_count++];
  item.symbol = kSymbolNote;
  item.label.n = 0;
  item.label.text[0] = '\0';
  item.label.add_number(scan.unplotted);
  item.label.add(scan.unplotted == 1 ? " row is" : " rows are");
  item.label.add(" not plotted: logged before the clock was set, their times count from 1970");
}

void collect_legend() {
  const summary_s& s = scan.summary;
  layout.legend_count = 0;
  if (scan.has_rate) add_legend(kSymbolCurve, "dose rate of each logging interval", 0, false);
  if (scan.breaks > 0) add_legend(kSymbolBreak, "break: new timestamp, stop or missing interval", scan.breaks, true);
  if (scan.no_rate_rows > 0) add_legend(kSymbolNoRate, "rows without a dose rate", scan.no_rate_rows, true);
  if (s.dose_rate_alarms > 0) add_legend(kSymbolRateAlarm, "dose-rate alarm", s.dose_rate_alarms, true);
  if (s.dose_alarms > 0) add_legend(kSymbolDoseAlarm, "dose alarm", s.dose_alarms, true);
  if (s.overflows > 0) add_legend(kSymbolOverflow, "dose-rate overflow", s.overflows, true);
  if (s.cds_changes > 0) add_legend(kSymbolCds, "calibration set", s.cds_changes, true);
  if (s.interval_changes > 0) add_legend(kSymbolInterval, "logging interval", s.interval_changes, true);
  if (scan.has_rate) add_legend(kSymbolPeak, "largest dose rate", 0, false);
  if (s.clock_backwards.count > 0) add_legend(kSymbolClockBack, "clock set back", s.clock_backwards.count, true);
  if (has_over_curve()) add_legend(kSymbolOver, "dose rate logged after the clock was set back", 0, false);
  if (drawing.axis.log && scan.has_zero)
    add_legend(kSymbolNote, "0 \xC2\xB5Sv/h is drawn at the foot of the axis", 0, false);
  add_unplotted_note();
}

void place_legend(double y) {
  double x = kLeft;
  for (std::size_t i = 0; i < layout.legend_count; ++i) {
    legend_item_s& item = layout.legend[i];
    const double symbol = item.symbol == kSymbolNote ? 0 : kLegendSymbolWidth;
    const double width = symbol + text_width(item.label.text, 12);
    if (x > kLeft && x + width > kWidth - 16) {
      x = kLeft;
      y += kLegendLineHeight;
    }
    item.x = x;
    item.y = y;
    x += width + kLegendItemGap;
  }
  layout.height = (layout.legend_count > 0 ? y : y - kLegendLineHeight) + 16;
}

void plan_layout() {
  const summary_s& s = scan.summary;
  layout.stopped = s.finished && s.code != KLREPORT_OK;
  const double header_bottom = kTitleY + kLineHeight * (layout.stopped ? 2 : 1) + 8;
  layout.lanes = 0;
  if (s.dose_rate_alarms > 0) layout.lane_kinds[layout.lanes++] = kRateAlarm;
  if (s.dose_alarms > 0) layout.lane_kinds[layout.lanes++] = kDoseAlarm;
  if (s.overflows > 0) layout.lane_kinds[layout.lanes++] = kOverflow;
  layout.lanes_top = header_bottom + 4;
  layout.top = layout.lanes_top + kLaneHeight * static_cast<double>(layout.lanes) + 10;
  layout.bottom = layout.top + kPlotHeight;
  collect_legend();
  place_legend(layout.bottom + 76);
}

double y_of(float rate) { return layout.bottom - rate_fraction(drawing.axis, rate) * kPlotHeight; }
double x_of_column(std::size_t c) { return kLeft + static_cast<double>(c) + 0.5; }
double x_of_time(std::int64_t t) { return kLeft + column_x(t); }

// ---------------------------------------------------------------- header

// Both times on one UTC calendar day (the clock never runs before 1970).
bool same_day(std::int64_t a, std::int64_t b) { return a / kSecondsPerDay == b / kSecondsPerDay; }

// " · S/N 104233": a device field after the title, escaped, when the log
// has it.
void put_device(const char* prefix, std::int32_t field) {
  const device_text_s* d = summary_device_text(scan.summary, field);
  if (d == nullptr) return;
  sink_put_literal(" \xC2\xB7 ");
  sink_put(prefix);
  sink_put_markup(d->text, d->length);
}

void write_title() {
  open_text(20, kTitleY, "fg", " font-size=\"17\"");
  sink_put_literal("<tspan font-weight=\"bold\">Dose rate</tspan>");
  put_device("S/N ", KLREPORT_SERIAL);
  put_device("firmware ", KLREPORT_FIRMWARE);
  const bool cal = summary_device_text(scan.summary, KLREPORT_CAL_TUBE) != nullptr;
  put_device("tube ", cal ? KLREPORT_CAL_TUBE : KLREPORT_FW_TUBE);
  put_device("", KLREPORT_DEVICE_TYPE);
  sink_put_literal("</text>\n");
}

// "2026-12-20 09:15:30 – 19:20:00 UTC · 10 h 4 min · 189 rows"
void write_subtitle() {
  text_s t{};
  if (scan.has_rows) {
    char from[kUtcTextLength + 1];
    char to[kUtcTextLength + 1];
    const std::size_t nf = format_utc_readable(from, scan.t_min);
    const std::size_t nt = format_utc_readable(to, scan.t_max);
    const bool one_day = nf > 0 && nt > 0 && same_day(scan.t_min, scan.t_max);
    t.add(from, nf >= 4 ? nf - 4 : 0);
    t.add(" \xE2\x80\x93 ");
    t.add(one_day ? to + 11 : to, one_day ? nt - 11 : nt);
    t.add(" \xC2\xB7 ");
    char span[48];
    t.add(span, format_span(span, scan.t_max - scan.t_min));
    t.add(" \xC2\xB7 ");
    t.add_number(scan.summary.rows);
    t.add(scan.summary.rows == 1 ? " row" : " rows");
    if (scan.no_rate_rows > 0) {
      t.add(", ");
      t.add_number(scan.rate_rows);
      t.add(" with a dose rate");
    }
  } else if (scan.summary.rows > 0) {
    t.add("no time to plot \xC2\xB7 ");
    t.add_number(scan.summary.rows);
    t.add(scan.summary.rows == 1 ? " row" : " rows");
    t.add(", all before the clock was set");
  } else {
    t.add("no data rows");
  }
  put_text(20, kTitleY + kLineHeight, "muted", " font-size=\"12.5\"", t.text);
}

void write_stop_line() {
  const summary_s& s = scan.summary;
  open_text(20, kTitleY + 2 * kLineHeight, s.salvaged ? "salvaged" : "stop", " font-size=\"12.5\"");
  if (stop_is_not_transcript(s)) {
    sink_put_literal("Not a readout transcript: ");
    sink_put(not_transcript_reason(s));
    sink_put_literal(".</text>\n");
    return;
  }
  sink_put_stop(s);
  sink_put(s.salvaged ? " \xE2\x80\x94 the plot shows them.</text>\n"
                      : " \xE2\x80\x94 the plot shows the log up to there.</text>\n");
}

// ---------------------------------------------------------------- axes

void write_rate_axis() {
  const rate_axis_s& axis = drawing.axis;
  for (std::size_t i = 0; i < axis.count; ++i) {
    const rate_tick_s& tick = axis.ticks[i];
    const double y = y_of(static_cast<float>(tick.value));
    if (tick.value > axis.low && tick.value < axis.high)
      put_line(tick.labelled ? "grid" : "minor", kLeft, y, kRight, y);
    if (!tick.labelled) continue;
    open_text(kLeft - 8, y + 4, "muted", " font-size=\"11\" text-anchor=\"end\"");
    sink_put(tick.label);
    if (tick.exponent[0] != '\0') {
      sink_put_literal("<tspan dy=\"-5\" font-size=\"8.5\">");
      sink_put(tick.exponent);
      sink_put_literal("</tspan>");
    }
    sink_put_literal("</text>\n");
  }
  // The title runs up the axis: drawn turned by a quarter, about the origin.
  const double middle = (layout.top + layout.bottom) / 2;
  open_text(-middle, 26, "fg", " font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90)\"");
  sink_put_literal("Dose rate (\xC2\xB5Sv/h), ");
  sink_put(axis.log ? "logarithmic scale" : "linear scale");
  sink_put_literal("</text>\n");
}

void write_time_axis() {
  if (!scan.has_rows) return;
  const time_ticks_s ticks = time_ticks(drawing.t0, drawing.t1, kMaxXTicks);
  for (std::size_t i = 0; i < ticks.count; ++i) {
    const time_tick_s& tick = ticks.ticks[i];
    const double x = x_of_time(tick.t);
    if (x > kLeft + 0.5 && x < kRight - 0.5) put_line("grid", x, layout.top, x, layout.bottom);
    put_line("axis", x, layout.bottom, x, layout.bottom + 5);
    put_text(x, layout.bottom + 18, "muted", " font-size=\"11\" text-anchor=\"middle\"", tick.label);
    if (tick.context[0] != '\0') {
      put_text(x, layout.bottom + 32, "muted", " font-size=\"10.5\" text-anchor=\"middle\"", tick.context);
    }
  }
  put_text((kLeft + kRight) / 2, layout.bottom + 54, "fg", " font-size=\"12\" text-anchor=\"middle\"", "Time (UTC)");
}

void write_frame() {
  put_line("axis", kLeft, layout.top, kLeft, layout.bottom);
  put_line("axis", kLeft, layout.bottom, kRight, layout.bottom);
}

// ---------------------------------------------------------------- the curve

// The points of the curve, with runs of one level drawn as one stretch.
struct polyline_s {
  bool has_pending;
  double px, py;  // last point taken, not yet written
  bool has_written;
  double wy;  // level of the last point written
  bool first_of_path;
};

polyline_s poly;

void poly_write_pending() {
  if (!poly.has_pending) return;
  sink_put_char(poly.first_of_path ? 'M' : ' ');
  poly.first_of_path = false;
  put_point(poly.px, poly.py);
  poly.has_written = true;
  poly.wy = poly.py;
  poly.has_pending = false;
}

void poly_point(double x, double y) {
  // A point on the level of the pending one, which is on the level of the
  // one written before it, only moves the pending one along.
  if (poly.has_pending && poly.has_written && poly.py == y && poly.wy == y) {
    poly.px = x;
    return;
  }
  poly_write_pending();
  poly.has_pending = true;
  poly.px = x;
  poly.py = y;
}

void poly_end() {
  poly_write_pending();
  poly.has_written = false;
  poly.first_of_path = true;
}

// y rounded as it is written, so that equal levels compare equal.
double rounded(double v) { return static_cast<double>(std::llround(v * 10)) / 10; }

void write_curve_of(const plot_columns_s& columns, const char* path_class) {
  sink_put_literal("<path class=\"");
  sink_put(path_class);
  // Many rows to a column draw a dense zigzag, best in a finer line.
  if (scan.rate_rows > kPlotColumns) sink_put_literal(" dense");
  sink_put_literal("\" d=\"");
  poly = polyline_s{};
  poly.first_of_path = true;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    float rates[2];
    const std::size_t n = column_path(columns, c, rates);
    for (std::size_t i = 0; i < n; ++i) poly_point(x_of_column(c), rounded(y_of(rates[i])));
    if (n > 0 && !(c + 1 < kPlotColumns && columns.joined[c] && columns.drawn[c + 1])) poly_end();
  }
  sink_put_literal("\"/>\n");
}

// The mean of each column through the envelope of a dense curve.
void write_mean_of(const plot_columns_s& columns) {
  sink_put_literal("<path class=\"mean\" d=\"");
  poly = polyline_s{};
  poly.first_of_path = true;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    double mean = 0;
    if (!column_mean(columns, c, &mean)) continue;
    poly_point(x_of_column(c), rounded(y_of(static_cast<float>(mean))));
    if (!(c + 1 < kPlotColumns && columns.joined[c] && columns.drawn[c + 1])) poly_end();
  }
  sink_put_literal("\"/>\n");
}

void write_curve() {
  if (!scan.has_rate) return;
  const bool dense = scan.rate_rows > kPlotColumns;
  write_curve_of(drawing.columns, dense ? "rate env" : "rate");
  if (dense) write_mean_of(drawing.columns);
  if (has_over_curve()) write_curve_of(set_back.over, "rate over");
}

// The long gaps, shaded, with their length where it fits.
void write_gaps() {
  for (std::size_t i = 0; i < drawing.gaps; ++i) {
    const gap_s& g = drawing.gap[i];
    const double x0 = kLeft + column_x(g.from);
    const double x1 = kLeft + column_x(g.to);
    sink_put_literal("<rect class=\"gap\" x=\"");
    put_num(x0);
    sink_put_literal("\" y=\"");
    put_num(layout.top);
    sink_put_literal("\" width=\"");
    put_num(x1 - x0 > 1 ? x1 - x0 : 1);
    sink_put_literal("\" height=\"");
    put_num(layout.bottom - layout.top);
    sink_put_literal("\"/>\n");
    if (x1 - x0 < kGapLabelWidth) continue;
    text_s t{};
    char span[48];
    t.add(span, format_span(span, g.to - g.from));
    t.add(" gap");
    if (text_width(t.text, 10.5) > x1 - x0 - 4) continue;
    put_text((x0 + x1) / 2, layout.bottom - kNoRateBand - 6, "muted", " font-size=\"10.5\" text-anchor=\"middle\"",
             t.text);
  }
}

// A band along the foot of the plot under the rows without a dose rate.
void write_no_rate_band() {
  if (scan.no_rate_rows == 0) return;
  const plot_columns_s& columns = drawing.columns;
  sink_put_literal("<path class=\"norate\" d=\"");
  for (std::size_t c = 0; c < kPlotColumns;) {
    if (!columns.no_rate[c]) {
      ++c;
      continue;
    }
    std::size_t end = c;
    while (end < kPlotColumns && columns.no_rate[end]) ++end;
    sink_put_char('M');
    put_point(kLeft + static_cast<double>(c), layout.bottom - kNoRateBand);
    sink_put_char('h');
    put_num(static_cast<double>(end - c));
    sink_put_char('v');
    put_num(kNoRateBand);
    sink_put_literal("h-");
    put_num(static_cast<double>(end - c));
    sink_put_char('z');
    c = end;
  }
  sink_put_literal("\"/>\n");
}

// The foot of the label rows of the interval and calibration-set lines at
// the top of the plot.
double change_labels_bottom() {
  const summary_s& s = scan.summary;
  const int rows =
      (s.interval_changes > 0 ? 1 : 0) + (s.cds_changes > 0 ? 1 : 0) + (s.clock_backwards.count > 0 ? 1 : 0);
  return layout.top + kChangeLabelRow * rows + 4;
}

// ---------------------------------------------------------------- labels

bool overlaps_a_label(const label_box_s& b) {
  for (std::size_t i = 0; i < drawing.boxes; ++i) {
    const label_box_s& o = drawing.box[i];
    if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) return true;
  }
  return false;
}

void keep_label(const label_box_s& b) {
  if (drawing.boxes < kMaxLabelBoxes) drawing.box[drawing.boxes++] = b;
}

// The ring on the largest rate, where no label may go.
void peak_point(double* x, double* y) {
  *x = (x_of_time(scan.max_start) + x_of_time(scan.max_end)) / 2;
  *y = y_of(scan.max);
}

void keep_peak_ring() {
  if (!scan.has_rate) return;
  double x = 0;
  double y = 0;
  peak_point(&x, &y);
  keep_label(label_box_s{x - 5, y - 5, x + 5, y + 5});
}

void write_peak() {
  if (!scan.has_rate) return;
  double x = 0;
  double y = 0;
  peak_point(&x, &y);
  sink_put_literal("<circle class=\"peak\" cx=\"");
  put_num(x);
  sink_put_literal("\" cy=\"");
  put_num(y);
  sink_put_literal("\" r=\"3.5\"/>\n");
  text_s t{};
  char value[48];
  t.add("max ");
  t.add(value, format_significant(value, scan.max, 3));
  t.add(" \xC2\xB5Sv/h, ");
  // The time of day, and the date too when the plot spans more than one.
  char time[kUtcTextLength + 1];
  const std::size_t n = format_utc_readable(time, scan.max_end);
  const bool one_day = n > 0 && same_day(scan.t_min, scan.t_max);
  t.add(one_day ? time + 11 : time, one_day ? n - 11 : n);
  // Above the peak, where nothing of the curve is higher, unless the labels
  // of the change lines are there; else beside it. Towards the wider side of
  // the plot, with a halo of the background over the curve around the peak.
  // Above needs room under the label rows and no label where it would go.
  const bool left = x > kLeft + 0.55 * static_cast<double>(kPlotColumns);
  const double width = text_width(t.text, 11.5);
  const double ax = left ? x - 4 - width : x + 4;
  const bool above =
      y - kPeakLabelHeight >= change_labels_bottom() && !overlaps_a_label(label_box_s{ax, y - 21, ax + width, y - 6});
  const double ty = above ? y - 9 : y + 4;
  const double tx = above ? (left ? x - 4 : x + 4) : (left ? x - 9 : x + 9);
  put_text(tx, ty, "fg halo", left ? " font-size=\"11.5\" text-anchor=\"end\"" : " font-size=\"11.5\"", t.text);
}

// ---------------------------------------------------------------- events

// The outline of a marker centred at (x, y), relative moves only.
void put_marker(std::uint8_t kind, double x, double y) {
  sink_put_char('M');
  switch (kind) {
    case kRateAlarm:  // a triangle pointing down
      put_point(x - 4.5, y - 4);
      sink_put_literal("h9l-4.5 8z");
      break;
    case kDoseAlarm:  // a diamond
      put_point(x, y - 5);
      sink_put_literal("l4.5 5-4.5 5-4.5-5z");
      break;
    default:  // a triangle pointing up
      put_point(x - 4.5, y + 4);
      sink_put_literal("h9l-4.5-8z");
      break;
  }
}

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
void lane_markers(std::uint8_t kind, F each) {
  const std::uint32_t* count = drawing.alarms[lane_of(kind)];
  double x = -1e9;
  std::uint64_t n = 0;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    if ((drawing.events[c] & kind) == 0) continue;
    if (x_of_column(c) - x < kMarkerSpacing) {
      n += count[c];
      continue;
    }
    if (n > 0) each(x, n);
    x = x_of_column(c);
    n = count[c];
  }
  if (n > 0) each(x, n);
}

// "×3" beside a marker of three alarms at once, where the next marker of the
// lane leaves room for it.
void write_marker_counts(std::uint8_t kind, double y) {
  double pending_x = 0;
  std::uint64_t pending = 0;
  const auto label = [&](double next_x) {
    if (pending < 2) return;
    char text[24] = "\xC3\x97";
    text_s t{};
    t.add(text);
    t.add_number(pending);
    const double width = text_width(t.text, 10);
    if (pending_x + 6 + width + 2 > next_x || pending_x + 6 + width > kRight) return;
    put_text(pending_x + 6, y + 3.5, "muted", " font-size=\"10\"", t.text);
  };
  lane_markers(kind, [&](double x, std::uint64_t n) {
    label(x);
    pending_x = x;
    pending = n;
  });
  label(1e9);
}

void write_markers() {
  for (std::size_t lane = 0; lane < layout.lanes; ++lane) {
    const std::uint8_t kind = layout.lane_kinds[lane];
    const double y = layout.lanes_top + kLaneHeight * (static_cast<double>(lane) + 0.5);
    sink_put_literal("<path class=\"");
    sink_put(marker_class(kind));
    sink_put_literal("\" d=\"");
    lane_markers(kind, [y, kind](double x, std::uint64_t) { put_marker(kind, x, y); });
    sink_put_literal("\"/>\n");
    write_marker_counts(kind, y);
  }
}

// Vertical lines through the plot for the changes of one kind, one label
// each where there is room for it, on a label row of their own.
void write_change_lines(std::uint8_t kind, const char* line_class, const char* label_class, double label_y) {
  bool any = false;
  for (std::size_t c = 0; c < kPlotColumns && !any; ++c) any = (drawing.events[c] & kind) != 0;
  if (!any) return;
  sink_put_literal("<path class=\"");
  sink_put(line_class);
  sink_put_literal("\" d=\"");
  double last = -1e9;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    if ((drawing.events[c] & kind) == 0 || x_of_column(c) - last < kMarkerSpacing) continue;
    last = x_of_column(c);
    sink_put_char('M');
    put_point(last, layout.top);
    sink_put_char('V');
    put_num(layout.bottom);
  }
  sink_put_literal("\"/>\n");
  double free_from = -1e9;
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    if ((drawing.events[c] & kind) == 0) continue;
    text_s t{};
    if (kind == kCdsChange) {
      t.add("calibration set ");
      t.add_number(drawing.cds[c] + 1U);
    } else if (kind == kClockBack) {
      char span[48];
      t.add("clock set back ");
      t.add(span, format_span(span, set_back.seconds[c]));
    } else {
      add_interval(&t, drawing.interval[c]);
    }
    // Right of the line, or left of it at the right end of the plot; not
    // over another label, the peak's ring or a label of another row.
    const double width = text_width(t.text, 10.5);
    double x = x_of_column(c) + 3;
    if (x + width > kRight) x = x_of_column(c) - 3 - width;
    const label_box_s box{x - kLabelGap / 2, label_y - 10, x + width + kLabelGap / 2, label_y + 3};
    if (x < free_from || overlaps_a_label(box)) continue;
    put_text(x, label_y, label_class, " font-size=\"10.5\"", t.text);
    keep_label(box);
    free_from = x + width + kLabelGap;
  }
}

// ---------------------------------------------------------------- legend

void write_legend_symbol(const legend_item_s& item) {
  const double x = item.x;
  const double y = item.y - 4;
  switch (item.symbol) {
    case kSymbolCurve: put_line("rate", x, y, x + 20, y); break;
    case kSymbolBreak:
      put_line("rate", x, y, x + 7, y);
      put_line("rate", x + 13, y, x + 20, y);
      break;
    case kSymbolNoRate:
      sink_put_literal("<rect class=\"norate\" x=\"");
      put_num(x + 2);
      sink_put_literal("\" y=\"");
      put_num(y - 3.5);
      sink_put_literal("\" width=\"16\" height=\"7\"/>\n");
      break;
    case kSymbolRateAlarm:
    case kSymbolDoseAlarm:
    case kSymbolOverflow: {
      const std::uint8_t kind = item.symbol == kSymbolRateAlarm   ? kRateAlarm
                                : item.symbol == kSymbolDoseAlarm ? kDoseAlarm
                                                                  : kOverflow;
      sink_put_literal("<path class=\"");
      sink_put(marker_class(kind));
      sink_put_literal("\" d=\"");
      put_marker(kind, x + 10, y);
      sink_put_literal("\"/>\n");
      break;
    }
    case kSymbolCds: put_line("cds", x + 10, y - 7, x + 10, y + 7); break;
    case kSymbolInterval: put_line("pi", x + 10, y - 7, x + 10, y + 7); break;
    case kSymbolClockBack: put_line("back", x + 10, y - 7, x + 10, y + 7); break;
    case kSymbolOver: put_line("rate over", x, y, x + 20, y); break;
    case kSymbolPeak:
      sink_put_literal("<circle class=\"peak\" cx=\"");
      put_num(x + 10);
      sink_put_literal("\" cy=\"");
      put_num(y);
      sink_put_literal("\" r=\"3.5\"/>\n");
      break;
    default: break;
  }
}

void write_legend() {
  for (std::size_t i = 0; i < layout.legend_count; ++i) {
    const legend_item_s& item = layout.legend[i];
    write_legend_symbol(item);
    const double x = item.symbol == kSymbolNote ? item.x : item.x + kLegendSymbolWidth;
    put_text(x, item.y, item.symbol == kSymbolNote ? "muted" : "fg", " font-size=\"12\"", item.label.text);
  }
}

void write_empty_notice() {
  if (scan.has_rate) return;
  const char* text = scan.has_rows           ? "No row of this log has a dose rate"
                     : scan.summary.rows > 0 ? "The clock was never set: no row has a time to plot"
                                             : "This log has no data rows";
  put_text((kLeft + kRight) / 2, (layout.top + layout.bottom) / 2, "muted", " font-size=\"15\" text-anchor=\"middle\"",
           text);
}

// ---------------------------------------------------------------- the picture

void write_open(plot_form_E form) {
  if (form == plot_form_E::standalone) sink_put_literal("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  sink_put_literal("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"klplot\" role=\"img\" width=\"");
  put_num(kWidth);
  sink_put_literal("\" height=\"");
  put_num(layout.height);
  sink_put_literal("\" viewBox=\"0 0 ");
  put_num(kWidth);
  sink_put_char(' ');
  put_num(layout.height);
  sink_put_literal("\" data-t0=\"");
  sink_put_signed(drawing.t0);
  sink_put_literal("\" data-t1=\"");
  sink_put_signed(drawing.t1);
  sink_put_literal("\" data-x0=\"");
  put_num(kLeft);
  sink_put_literal("\" data-x1=\"");
  put_num(kRight);
  sink_put_literal("\" data-y0=\"");
  put_num(layout.top);
  sink_put_literal("\" data-y1=\"");
  put_num(layout.bottom);
  // A page that holds the picture shows values under the pointer; a tooltip
  // of the title would cover them.
  sink_put(form == plot_form_E::standalone ? "\">\n<title>Dose rate over time</title>\n<style>"
                                           : "\" aria-label=\"Dose rate over time\">\n<style>");
  sink_put_literal(kStyle);
  if (layout.stopped && scan.summary.salvaged) sink_put_literal(kSalvageStyle);
  if (scan.summary.clock_backwards.count > 0) sink_put_literal(kClockBackStyle);
  sink_put_literal("</style>\n<rect class=\"bg\" width=\"100%\" height=\"100%\"/>\n");
}

}  // namespace

void plot_reset() {
  std::memset(&scan, 0, sizeof scan);
  summary_reset(&scan.summary);
  std::memset(&drawing, 0, sizeof drawing);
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

summary_s* plot_summary() { return &scan.summary; }

// The middle of the bin that holds the k-th rate above 0, from 0.
double binned_rate(std::uint64_t k) {
  std::uint64_t below = 0;
  std::size_t b = 0;
  for (; b + 1 < kRateBins; ++b) {
    below += scan.rate_bins[b];
    if (below > k) break;
  }
  const std::uint32_t bits = (static_cast<std::uint32_t>(b) << kRateBinShift) | (1U << (kRateBinShift - 1));
  float rate = 0;
  std::memcpy(&rate, &bits, sizeof rate);
  return rate;
}

// Whether the largest rate stands more than kToweringRatio times over the
// median of the rates above 0 (of an even count, the mean of the middle two).
bool towering() {
  std::uint64_t n = 0;
  for (std::size_t b = 0; b < kRateBins; ++b) n += scan.rate_bins[b];
  if (n == 0) return false;
  const double median = (binned_rate((n - 1) / 2) + binned_rate(n / 2)) / 2;
  return scan.max > kToweringRatio * median;
}

void plot_begin_drawing() {
  // A log without rows gets an hour from 1970 to stand on; every row lasts a
  // second at least, so a log with rows has a span.
  drawing.t0 = scan.has_rows ? scan.t_min : 0;
  drawing.t1 = scan.has_rows && scan.t_max > scan.t_min ? scan.t_max : drawing.t0 + 3600;
  drawing.axis = rate_axis(scan.min_positive, scan.has_rate ? scan.max : 0, towering());
  columns_clear(&drawing.columns);
  std::memset(drawing.events, 0, sizeof drawing.events);
  drawing.clock = 0;
  drawing.continuity = continuity_s{};
  set_back.enabled = scan.summary.clock_backwards.count > 0;
  drawing.unusual = set_back.enabled || scan.unplotted > 0;
  set_back.used = false;
  if (set_back.enabled) {
    columns_clear(&set_back.over);
    std::memset(set_back.seconds, 0, sizeof set_back.seconds);
    set_back.continuity = continuity_s{};
  }
  drawing.has_reached = false;
  drawing.reached = 0;
  drawing.last_row_end = 0;
  drawing.skip_row = false;
  std::memset(drawing.alarms, 0, sizeof drawing.alarms);
  drawing.has_previous = false;
  drawing.gaps = 0;
  drawing.boxes = 0;
}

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

std::int32_t plot_runs(record_run_fn run, void* context, const klreport_records* scan_records) {
  plot_reset();
  const klreport_records own = plot_scan_records();
  klreport_result result{};
  result.size = sizeof result;
  run(context, scan_records != nullptr ? scan_records : &own, &result);
  summary_finish(&scan.summary, result.code, result.line, result.message, std::strlen(result.message));
  if (result.salvaged != 0) summary_salvaged(&scan.summary, result.salvaged_rows);
  summary_stopped(&scan.summary, result.stop);
  plot_begin_drawing();
  const klreport_records draw_records = plot_draw_records();
  run(context, &draw_records, nullptr);
  return result.code;
}

void plot_write_columns() {
  const plot_columns_s& columns = drawing.columns;
  sink_put_char('[');
  for (std::size_t c = 0; c < kPlotColumns; ++c) {
    if (c > 0) sink_put_char(',');
    if (!columns.drawn[c]) {
      sink_put_literal("null");
      continue;
    }
    char* o = sink_reserve(2 * kRateLabelCapacity + 3);
    *o++ = '[';
    o += format_significant(o, columns.low[c], 4);
    *o++ = ',';
    o += format_significant(o, columns.high[c], 4);
    *o++ = ']';
    sink_commit(o);
  }
  sink_put_char(']');
}

void plot_write(plot_form_E form) {
  plan_layout();
  write_open(form);
  write_title();
  write_subtitle();
  if (layout.stopped) write_stop_line();
  write_rate_axis();
  write_time_axis();
  write_gaps();
  write_no_rate_band();
  keep_peak_ring();
  write_change_lines(kIntervalChange, "pi", "muted", layout.top + kChangeLabelRow - 1);
  write_change_lines(kCdsChange, "cds", "cdst",
                     layout.top + kChangeLabelRow * (scan.summary.interval_changes > 0 ? 2 : 1) - 1);
  const int rows_above = (scan.summary.interval_changes > 0 ? 1 : 0) + (scan.summary.cds_changes > 0 ? 1 : 0);
  write_change_lines(kClockBack, "back", "backt", layout.top + kChangeLabelRow * (rows_above + 1) - 1);
  write_frame();
  write_curve();
  write_peak();
  write_markers();
  write_empty_notice();
  write_legend();
  sink_put_literal("</svg>\n");
}

}  // namespace klreport
