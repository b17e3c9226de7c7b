/*
 * Folds rows of constant rate into fixed per-column arrays, then reads a column back as a mean or
 * a short path. The arrays must be cleared before the first row, and rows added in drawing order,
 * because first, last and the tail depend on it. The tail, where the last rate ended, decides
 * whether the next row joins the curve or starts apart from it.
 */
#include "pictures/plot_columns.h"

#include <cmath>
#include <cstring>

namespace klreport {
namespace {

// The columns of a row from x0 to x1: from the one x0 falls in to the one
// before x1, at least one.
void covered(double x0, double x1, std::size_t* from, std::size_t* to) {
  *from = column_of(x0);
  // A row ending exactly on a column edge stays out of the next column: x1 = 5 gives 4, x1 = 5.2
  // gives 5.
  const double end = std::ceil(x1) - 1;
  *to = end > static_cast<double>(*from) ? column_of(end) : *from;
}

void take_rate(plot_columns_s* columns, std::size_t c, float rate) {
  if (!columns->drawn[c]) {
    columns->drawn[c] = true;
    columns->first[c] = columns->low[c] = columns->high[c] = rate;
  } else if (rate < columns->low[c]) {
    columns->low[c] = rate;
  } else if (rate > columns->high[c]) {
    columns->high[c] = rate;
  }
  columns->last[c] = rate;
}

}  // namespace

void columns_clear(plot_columns_s* columns) { std::memset(columns, 0, sizeof *columns); }

std::size_t column_of(double x) {
  if (!(x > 0)) return 0;
  if (x >= static_cast<double>(kPlotColumns)) return kPlotColumns - 1;
  return static_cast<std::size_t>(x);
}

void columns_add_rate(plot_columns_s* columns, double x0, double x1, float rate, bool continues) {
  std::size_t from = 0;
  std::size_t to = 0;
  covered(x0, x1, &from, &to);
  if (columns->has_tail && continues && from > columns->tail) {
    for (std::size_t c = columns->tail; c < from; ++c) columns->joined[c] = true;
  } else if (columns->has_tail && !continues && from == columns->tail && from + 1 < kPlotColumns) {
    // Moving on leaves the tail column unjoined, which keeps the break visible; in the last column
    // there is no room to move.
    ++from;
    if (to < from) to = from;
  }
  // From 2.5 to 4.5 the row covers columns 2 to 4, each weighted 2/3. A row of no length adds no
  // weight, so column_mean may fall back to low.
  const double share = (x1 - x0) / static_cast<double>(to - from + 1);
  for (std::size_t c = from; c <= to; ++c) {
    take_rate(columns, c, rate);
    columns->weighted[c] += share * rate;
    columns->weight[c] += share;
    if (c < to) columns->joined[c] = true;
  }
  columns->has_tail = true;
  columns->tail = to;
}

void columns_add_no_rate(plot_columns_s* columns, double x0, double x1) {
  std::size_t from = 0;
  std::size_t to = 0;
  covered(x0, x1, &from, &to);
  for (std::size_t c = from; c <= to; ++c) columns->no_rate[c] = true;
}

bool column_mean(const plot_columns_s& columns, std::size_t c, double* mean) {
  if (!columns.drawn[c]) return false;
  *mean = columns.weight[c] > 0 ? columns.weighted[c] / columns.weight[c] : columns.low[c];
  return true;
}

std::size_t column_path(const plot_columns_s& columns, std::size_t c, float out[2]) {
  if (!columns.drawn[c]) return 0;
  const float low = columns.low[c];
  const float high = columns.high[c];
  if (low == high) {
    out[0] = low;
    return 1;
  }
  // Entering at the first rate, the nearer extreme comes first; when both are
  // as near, the one the curve leaves from last.
  const float below = columns.first[c] - low;
  const float above = high - columns.first[c];
  // Rates 2, 1, 3 tie at distance 1 and end on high, giving the path 1, 3.
  const bool low_first = below < above || (below == above && columns.last[c] == high);
  out[0] = low_first ? low : high;
  out[1] = low_first ? high : low;
  return 2;
}

}  // namespace klreport
