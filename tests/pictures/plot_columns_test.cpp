// The curve in pixel columns: extremes kept, rows that follow each other
// joined, every break kept apart.
#include "pictures/plot_columns.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using klreport::plot_columns_s;

class PlotColumns : public ::testing::Test {
 protected:
  void SetUp() override { klreport::columns_clear(c_.get()); }
  std::vector<float> path(std::size_t column) const {
    float out[2];
    const std::size_t n = klreport::column_path(*c_, column, out);
    return {out, out + n};
  }
  std::unique_ptr<plot_columns_s> c_ = std::make_unique<plot_columns_s>();
};

TEST_F(PlotColumns, ARowCoversItsColumnsJoinedToEachOther) {
  klreport::columns_add_rate(c_.get(), 2.5, 5.0, 1.0F, false);
  EXPECT_FALSE(c_->drawn[1]);
  for (std::size_t c = 2; c <= 4; ++c) EXPECT_TRUE(c_->drawn[c]) << c;
  EXPECT_FALSE(c_->drawn[5]);  // the row ends where column 5 begins
  EXPECT_TRUE(c_->joined[2]);
  EXPECT_TRUE(c_->joined[3]);
  EXPECT_FALSE(c_->joined[4]);
  EXPECT_EQ(path(3), std::vector<float>{1.0F});
}

TEST_F(PlotColumns, FollowingRowsJoinInAColumnOrAcrossItsEdge) {
  klreport::columns_add_rate(c_.get(), 0.0, 3.5, 1.0F, false);
  klreport::columns_add_rate(c_.get(), 3.5, 6.0, 4.0F, true);  // meets it inside column 3
  EXPECT_EQ(path(3), (std::vector<float>{1.0F, 4.0F}));        // the step up
  klreport::columns_add_rate(c_.get(), 6.0, 8.0, 2.0F, true);  // meets it at the edge of column 6
  EXPECT_TRUE(c_->joined[5]);
  EXPECT_EQ(path(6), std::vector<float>{2.0F});
}

TEST_F(PlotColumns, AGapWiderThanAColumnStaysOpen) {
  klreport::columns_add_rate(c_.get(), 0.0, 3.0, 1.0F, false);
  klreport::columns_add_rate(c_.get(), 5.0, 7.0, 1.0F, false);
  EXPECT_FALSE(c_->joined[2]);
  EXPECT_FALSE(c_->drawn[3]);
  EXPECT_FALSE(c_->drawn[4]);
}

// A break inside one column would vanish there: the curve after it resumes
// one column on.
TEST_F(PlotColumns, ABreakInsideAColumnMovesTheCurveOnByOne) {
  klreport::columns_add_rate(c_.get(), 0.0, 3.5, 1.0F, false);
  klreport::columns_add_rate(c_.get(), 3.6, 3.8, 9.0F, false);
  EXPECT_EQ(path(3), std::vector<float>{1.0F});
  EXPECT_EQ(path(4), std::vector<float>{9.0F});
  EXPECT_FALSE(c_->joined[3]);
}

// Dense rows: each column keeps its extremes, entered from the side of the
// rate the curve came in with.
TEST_F(PlotColumns, ManyRowsInAColumnKeepTheirExtremesInOrder) {
  const struct {
    std::vector<float> rates;
    std::vector<float> path;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 4}},    {{4, 3, 2, 1}, {4, 1}}, {{1, 50, 1, 1}, {1, 50}},  // a spike survives
      {{5, 0.5F, 5}, {5, 0.5F}},                                                    // and a dip
      {{3, 3, 3}, {3}},
  };
  for (const auto& c : cases) {
    klreport::columns_clear(c_.get());
    double x = 10.0;
    bool first = true;
    for (const float r : c.rates) {
      klreport::columns_add_rate(c_.get(), x, x + 0.1, r, !first);
      x += 0.1;
      first = false;
    }
    EXPECT_EQ(path(10), c.path);
  }
}

TEST_F(PlotColumns, RowsWithoutARateAreMarkedNotDrawn) {
  klreport::columns_add_no_rate(c_.get(), 4.0, 6.0);
  EXPECT_TRUE(c_->no_rate[4]);
  EXPECT_TRUE(c_->no_rate[5]);
  EXPECT_FALSE(c_->drawn[4]);
  EXPECT_TRUE(path(4).empty());
}

TEST(ColumnOf, EdgesClampIntoThePlot) {
  EXPECT_EQ(klreport::column_of(-3.0), 0U);
  EXPECT_EQ(klreport::column_of(0.0), 0U);
  EXPECT_EQ(klreport::column_of(2.99), 2U);
  EXPECT_EQ(klreport::column_of(static_cast<double>(klreport::kPlotColumns)), klreport::kPlotColumns - 1);
  EXPECT_EQ(klreport::column_of(1e12), klreport::kPlotColumns - 1);
}

}  // namespace
