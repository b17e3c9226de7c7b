// The dose rate of a log over time as an SVG picture.
//
// The axes must be known before the first row is drawn, so the plot takes
// two runs over the same records: the scan run finds the span, the range of
// the rates and what the log holds (a summary_s of it as well) and keeps the
// items (pictures/record_log.h), the drawing run replays them and reduces the
// rows and events to pixel columns, and plot_write writes the
// picture to the sink output (formats/sink_writer.h). Its size has a fixed
// bound whatever the log holds. The plot is drawn in the run's pictures_state
// (pictures/picture_state.h), handed in as `ps` and, to the callbacks, as
// the records' user; nothing is allocated.
#pragma once

#include <klreport/klreport_c.h>

#include "formats/summary.h"
#include "pictures/picture_state.h"
#include "pictures/record_run.h"

namespace klreport {

// Starts a plot: empties the scan and the drawing.
void plot_reset(pictures_state& ps);

// The callbacks of the scan run; their `user` is the pictures_state.
klreport_records plot_scan_records();
// What the scan run gathered. Before plot_write, summary_finish it with the
// run's result: a run that stopped early is said in the picture.
summary_s* plot_summary(pictures_state& ps);

// Fixes the axes from the scan; then the drawing run.
void plot_begin_drawing(pictures_state& ps);
klreport_records plot_draw_records();

// A picture on its own, with an XML declaration, or one to place inside an
// HTML page.
enum class plot_form_E { standalone, embedded };
void plot_write(pictures_state& ps, plot_form_E form);

// The scan run through `run`, and the drawing run over what it kept; the
// scan's result is kept in the summary. `scan` replaces the scan callbacks: a format that keeps
// more than the plot calls plot_scan_records' callbacks from its own. Returns
// the code of the scan run.
std::int32_t plot_runs(pictures_state& ps, record_run_fn run, void* context, const klreport_records* scan = nullptr);

// The drawn curve of each pixel column for a reader of the picture, as a
// JSON array: [low, high] in µSv/h, or null where no rate is drawn.
void plot_write_columns(pictures_state& ps);

}  // namespace klreport
