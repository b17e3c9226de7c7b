#include <gtest/gtest.h>
#include <klreport/klreport.h>

namespace {

TEST(Facade, AddOneWrapsAtTheLargestValue) {
  UnmanagedWrap::MyKLNativeWrapper w;
  EXPECT_EQ(w.AddOne(41), 42);
  EXPECT_EQ(w.AddOne(2147483647), -2147483647 - 1);
}

}  // namespace
