// The dose-rate axis of the plot. Background and an alarm differ by orders of
// magnitude, so a log whose rates span more than two decades gets a
// logarithmic axis; every other log a linear one from 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klreport {

constexpr std::size_t kMaxRateTicks = 24;
constexpr std::size_t kRateLabelCapacity = 24;

struct rate_tick_s {
  double value;
  bool labelled;                   // log axes with many decades label only some
  char label[kRateLabelCapacity];  // "0.25", "10"; for 10^k: "10"
  char exponent[8];                // "" or the k of a label "10" written as a power
};

struct rate_axis_s {
  bool log;
  double low;  // the axis' ends in µSv/h: 0 or a power of ten at the bottom
  double high;
  int decade_low;  // log axes: low = 10^decade_low, high = 10^decade_high
  int decade_high;
  std::size_t count;
  rate_tick_s ticks[kMaxRateTicks];
};

// The axis for rates whose smallest value above 0 is `min_positive` and whose
// largest is `max` (either 0 when the log has none). A linear axis reaches a
// little above `max`; a log axis spans whole decades.
rate_axis_s rate_axis(float min_positive, float max);
// The same, on a log axis also when `towering`: the largest rate stands so
// far over the typical one (the median) that a linear axis would flatten the
// background onto its foot.
rate_axis_s rate_axis(float min_positive, float max, bool towering);

// Where `rate` sits on the axis, 0 at the bottom and 1 at the top; on a log
// axis a rate of 0 sits at the bottom.
double rate_fraction(const rate_axis_s& axis, float rate);

// A decimal with `digits` significant digits (1 .. 9), without exponent for
// magnitudes from 1e-6 to below 1e15 and trailing zeros dropped:
// "40.2", "0.101", "7". Returns its length.
std::size_t format_significant(char* out, double value, int digits);

}  // namespace klreport
