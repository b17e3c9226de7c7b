// Numbers for people: a rate with the figures its counting supports.
#pragma once

#include "formats/sink_writer.h"

namespace klreport {

// The decimal place of the last digit to show of `value`, as a power of
// ten (-3: thousandths): that of its third significant figure, or of the
// second significant figure of `sigma` where that is coarser, but never
// coarser than the first figure of the value. A `sigma` of 0 or below
// (unknown) leaves three figures. 0 for a value of 0 or one not finite.
int figures_place(double value, double sigma);

// `value` rounded to figures_place, written to the sink with its trailing
// zeros ("0.100", "40.2", "1230"), independent of the locale.
void sink_put_figures(sink_s& k, double value, double sigma);
// The same with the place already found, and its power of ten `unit`, for a
// caller that writes the uncertainty to that place as well.
void sink_put_figures_at(sink_s& k, double value, int place, double unit);

}  // namespace klreport
