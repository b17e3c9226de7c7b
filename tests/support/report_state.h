// A fixture for tests that set the report globals by hand: the fill index,
// the report type, the delivery function and the pre-check counts are put
// back as they were before the test, also when an ASSERT ends it early.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "report/output.h"

namespace klreport_test {

template <class Base = ::testing::Test>
class keeps_report_state : public Base {
 protected:
  void TearDown() override {
    klreport::TmpOutIndex = index_;
    klreport::TmpOutReportType = type_;
    klreport::UsedCallback = callback_;
    klreport::ncheckedRowCount = rows_;
    klreport::ncheckedInterval = interval_;
    Base::TearDown();
  }

 private:
  std::uint32_t index_ = klreport::TmpOutIndex;
  std::int32_t type_ = klreport::TmpOutReportType;
  klreport::delivery_fn callback_ = klreport::UsedCallback;
  std::int32_t rows_ = klreport::ncheckedRowCount;
  std::int32_t interval_ = klreport::ncheckedInterval;
};

}  // namespace klreport_test
