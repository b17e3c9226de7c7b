// Rates for people: three significant figures, fewer where the counting
// uncertainty is coarser.
#include "formats/figures.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/sink_writer.h"
#include "support/test_state.h"

namespace {

std::string figures(double value, double sigma) {
  std::string text;
  klreport::sink_s& k = klreport_test::test_formats().sink;
  klreport::sink_open(
      k, [](void* u, const char* t, std::size_t n) { static_cast<std::string*>(u)->append(t, n); }, &text);
  klreport::sink_put_figures(k, value, sigma);
  klreport::sink_close(k);
  return text;
}

TEST(Figures, ThreeOrAsManyAsTheUncertaintySupports) {
  const struct {
    double value;
    double sigma;
    const char* text;
  } cases[] = {
      {0.440969, 0.00094, "0.441"},     // sigma finer than the third figure
      {0.440969, -1, "0.441"},          // unknown sigma: three figures
      {40.17057, 0.8, "40.2"},          // sigma 0.80: to tenths
      {40.17057, 8.2, "40.2"},          // sigma 8.2, to two figures: tenths
      {40.17057, 82, "40"},             // sigma 82: units
      {40.17057, 8200, "40"},           // never below the first figure
      {0.101469, 0.0105, "0.101"},      // sigma 0.010 quoted to two figures ends at thousandths
      {0.091944, 0.0099788, "0.0919"},  // sigma 0.0100 ends at ten-thousandths
      {0.1, -1, "0.100"},               // the zeros are figures
      {0.09996, -1, "0.100"},           // rounding into the next decade
      {999.6, 0.01, "1000"},            // the same, to units
      {1234567, 150, "1230000"},
      {0, 0.004, "0"},
      {2.5e-7, -1, "0.000000250"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(figures(c.value, c.sigma), c.text);
  }
  EXPECT_EQ(klreport::figures_place(0.440969, 0.00094), -3);
  EXPECT_EQ(klreport::figures_place(1234567, 150), 4);
}

}  // namespace
