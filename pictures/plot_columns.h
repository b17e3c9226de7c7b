// The dose-rate curve of a plot reduced to its pixel columns.
//
// A full log holds some 32,000 rows, far more than a plot has columns. Each
// column keeps the smallest and largest rate drawn through it, so the curve
// keeps every spike and its output has a fixed bound whatever the log holds,
// and the first and last, so that it enters and leaves the column on the
// right side; whether the curve runs on into the next column is kept too. A
// row covers the columns from the one its start falls in to the one just
// before its end, so rows that follow each other meet in one column or in
// neighbouring ones, and a curve that breaks (a gap, a new timestamp, a stop)
// resumes one column on at least: no break disappears in a shared column.
#pragma once

#include <cstddef>
#include <cstdint>

namespace klreport {

constexpr std::size_t kPlotColumns = 840;

struct plot_columns_s {
  float first[kPlotColumns];
  float low[kPlotColumns];
  float high[kPlotColumns];
  float last[kPlotColumns];
  bool drawn[kPlotColumns];    // some rate passes through the column
  bool joined[kPlotColumns];   // the curve runs on from this column into the next
  bool no_rate[kPlotColumns];  // a row without a dose rate covers the column
  // The rates through the column weighted by the share of it each row
  // covers: their mean draws a line through the envelope of many rows.
  double weighted[kPlotColumns];
  double weight[kPlotColumns];
  bool has_tail;  // the last column of the last rate drawn
  std::size_t tail;
};

void columns_clear(plot_columns_s* columns);

// The column of position x (0 .. kPlotColumns, in columns from the left edge),
// the right edge belonging to the last column.
std::size_t column_of(double x);

// A row of constant `rate` from x0 to x1 (x0 <= x1) in columns: the columns
// it covers take the rate and are joined to each other, and to the rate drawn
// before when `continues` (the row starts where that one ended).
void columns_add_rate(plot_columns_s* columns, double x0, double x1, float rate, bool continues);
// A row without a dose rate from x0 to x1.
void columns_add_no_rate(plot_columns_s* columns, double x0, double x1);

// The rates to draw in column c, in drawing order: none, one, or the two
// extremes, beginning with the one nearer the rate the curve came in with.
std::size_t column_path(const plot_columns_s& columns, std::size_t c, float out[2]);

// The mean rate through column c; false where none passes.
bool column_mean(const plot_columns_s& columns, std::size_t c, double* mean);

}  // namespace klreport
