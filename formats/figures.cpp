#include "formats/figures.h"

#include <cmath>

#include "formats/sink_writer.h"

namespace klreport {
namespace {

constexpr int kFigures = 3;
// sigma is quoted to two figures; the value ends where sigma's second
// figure does.
constexpr int kSigmaFigures = 2;

int decade(double v) { return static_cast<int>(std::floor(std::log10(v))); }

}  // namespace

int figures_place(double value, double sigma) {
  const double magnitude = std::fabs(value);
  if (!(magnitude > 0) || !std::isfinite(magnitude)) return 0;
  // Rounding may carry into the next decade (0.09996 to 0.100): place the
  // figures on the value as rounded to three of them.
  int top = decade(magnitude);
  const double unit = std::pow(10.0, top - (kFigures - 1));
  if (std::round(magnitude / unit) * unit >= std::pow(10.0, top + 1)) ++top;
  int place = top - (kFigures - 1);
  if (sigma > 0 && std::isfinite(sigma)) {
    const int coarse = decade(sigma) - (kSigmaFigures - 1);
    if (coarse > place) place = coarse < top ? coarse : top;
  }
  return place;
}

void sink_put_figures_at(sink_s& k, double value, int place, double unit) {
  if (place >= 0) {
    sink_put_fixed(k, std::round(value / unit) * unit, 0);
  } else {
    sink_put_fixed(k, value, -place > 17 ? 17 : -place);
  }
}

void sink_put_figures(sink_s& k, double value, double sigma) {
  const int place = figures_place(value, sigma);
  sink_put_figures_at(k, value, place, place >= 0 ? std::pow(10.0, place) : 0);
}

}  // namespace klreport
