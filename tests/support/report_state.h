// A fixture for tests that set the report globals by hand: the fill index,
// the report type, the delivery function and the pre-check counts are put
// back as they were before the test, also when an ASSERT ends it early.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "report/output.h"
#include "support/test_state.h"

namespace klreport_test {

template <class Base = ::testing::Test>
class keeps_report_state : public Base {
 protected:
  void TearDown() override {
    klreport_test::test_state().TmpOutIndex = index_;
    klreport_test::test_state().TmpOutReportType = type_;
    klreport_test::test_state().UsedCallback = callback_;
    klreport_test::test_state().ncheckedRowCount = rows_;
    klreport_test::test_state().ncheckedInterval = interval_;
    Base::TearDown();
  }

 private:
  std::uint32_t index_ = klreport_test::test_state().TmpOutIndex;
  std::int32_t type_ = klreport_test::test_state().TmpOutReportType;
  klreport::delivery_fn callback_ = klreport_test::test_state().UsedCallback;
  std::int32_t rows_ = klreport_test::test_state().ncheckedRowCount;
  std::int32_t interval_ = klreport_test::test_state().ncheckedInterval;
};

}  // namespace klreport_test
