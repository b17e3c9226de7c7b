// The state of the pictures of one run: the SVG plot's scan, drawing,
// set-back marks, layout and curve, the HTML page's day groups and walk, and
// the log's items as the scan decoded them, with the run's text formats state
// that they write through. Part of the
// run's klreport_state (facade/thread_state.h), so that pictures of runs on
// different threads are drawn at once; nothing of it is allocated per item.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/counting.h"
#include "formats/format_state.h"
#include "formats/summary.h"
#include "pictures/plot_columns.h"
#include "pictures/rate_axis.h"
#include "pictures/record_log.h"
#include "report/decimal.h"

namespace klreport {

// ---------------------------------------------------------------- the plot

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
  // Rates above 0 counted by the top bits of their float: a fifth of an
  // octave a bin, enough to find the median to the factor that matters.
  std::uint32_t rate_bins[1024];
};

// A gap between two rows long enough to be shaded.
struct gap_s {
  std::int64_t from;  // end of the row before
  std::int64_t to;    // start of the row after
};

constexpr std::size_t kMaxGaps = 32;

// A label drawn, which no other may overlap.
struct label_box_s {
  double x0, y0, x1, y1;
};

constexpr std::size_t kMaxLabelBoxes = 96;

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

// The points of the curve, with runs of one level drawn as one stretch.
struct polyline_s {
  bool has_pending;
  double px, py;  // last point taken, not yet written
  bool has_written;
  double wy;  // level of the last point written
  bool first_of_path;
};

// ---------------------------------------------------------------- the page

// Days of rows, in log order; a log that changes its day more often than this
// keeps the rest in the last group.
constexpr std::size_t kMaxDayGroups = 1024;

// The days kept for the plot's daily means: eleven years of days, and more
// where a clock set back repeats them; a log of more sums them again. The
// day table shows the first kMaxDayGroups of them.
constexpr std::size_t kMaxDayPeriods = 4096;

// The plot's months kept while its hours are written: 21 years, and more
// where a clock set back repeats them; a log of more sums them again.
constexpr std::size_t kMaxMonthPeriods = 256;

struct day_group_s {
  std::int64_t day;  // days since 1970 of the rows' end times
  std::uint32_t rows;
  std::uint32_t with_rate;
  float max;
  double usv_h_seconds;  // the rate times the interval, over the rows with a rate
  double rate_seconds;   // their intervals
  std::int64_t first_end;
  std::int64_t last_end;
};

// The alarms and overflows between two rows, counted by kind in the order
// they first came: the detector logs them by the thousand at one time, and
// one line with its count says the same as a thousand lines.
constexpr std::size_t kRepeatKinds = 3;

struct repeat_s {
  std::uint32_t count[kRepeatKinds];
  std::uint8_t order[kRepeatKinds];
  std::size_t kinds;
};

// The table's rate texts a log repeats: the same pulses over the same
// interval and set give the same rate and uncertainty, and so the same text,
// kept direct-mapped by the two floats' bits.
constexpr std::size_t kRateTextPlaces = 512;
constexpr std::size_t kRateTextLength = 27;

struct rate_text_s {
  std::uint64_t key;    // the rate's bits, then the uncertainty's
  std::uint8_t length;  // 0: empty
  char text[kRateTextLength];
};

// The plot data's uncertainty texts a log repeats, three figures of the
// same float for the same pulses over the same interval and set, kept
// direct-mapped by the float's bits.
constexpr std::size_t kSigmaTextPlaces = 512;
constexpr std::size_t kSigmaTextLength = 16;

struct sigma_text_s {
  std::uint32_t bits;
  std::uint8_t length;  // 0: empty
  char text[kSigmaTextLength];
};

struct page_s {
  std::size_t groups;
  day_group_s group[kMaxDayGroups];
  klreport_records plot_scan;  // the plot's scan callbacks, called from ours
  std::uint32_t events;
  // The walk of the event and row runs.
  bool has_clock;
  std::int64_t clock;
  std::size_t group_at;      // the group being written
  std::uint32_t group_left;  // its rows still to come
  bool group_open;
  bool show_sets;          // the log changes its calibration set: a column for it
  repeat_s event_repeats;  // of the events table
  repeat_s table_repeats;  // of the lines among the rows
  std::uint32_t listed;    // event lines written
  std::uint32_t unlisted;  // events past the lines listed
  bool data_first;         // the rows' data: no comma before the first
  std::int64_t data_time;  // the end of the row before
  period_sum_s day_sum;    // the days of the table, as the scan goes
  std::size_t days;
  bool days_dropped;      // more days than kept: the plot's daily means sum them again
  period_sum_s plot_sum;  // the periods of the plot: the hours, or one kind a run
  // The plot's months, summed beside its hours and written after the days.
  period_sum_s month_sum;
  std::size_t months;
  bool months_dropped;
  period_s month[kMaxMonthPeriods];
  std::uint32_t conflict_at;  // a merged log's next conflict, as the rows go
  rate_text_s rate_text[kRateTextPlaces];
  sigma_text_s sigma_text[kSigmaTextPlaces];
  // A log that stopped in a dump line that failed: what --salvage gives of
  // the lines before it, which the banner names.
  bool salvage_offer;
  std::int32_t salvage_rows;
};

struct pictures_state {
  formats_state* text;  // the run's: its sink, UTC dates, JSON strings, summary block
  scan_s scan;
  drawing_s drawing;
  set_back_s set_back;
  layout_s layout;
  polyline_s poly;
  page_s page;
  // The page's days, `page.days` of them, each written before it is read:
  // outside the page, which is cleared at each run.
  period_s day[kMaxDayPeriods];
  record_log_s log;  // the log's items from the scan, which the later runs replay
};

}  // namespace klreport
