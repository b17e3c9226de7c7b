// The C header on its own in C++: it includes what it needs, declares its
// functions with C linkage, and its types are usable from C++ as they are.
#include <klreport/klreport_c.h>
// Nothing of the library above this line.
#include <gtest/gtest.h>

#include <type_traits>

namespace {

static_assert(std::is_standard_layout<klreport_result>::value && std::is_trivial<klreport_result>::value, "a C struct");
static_assert(std::is_standard_layout<klreport_records>::value && std::is_trivial<klreport_records>::value,
              "a C struct");
static_assert(std::is_same<decltype(&klreport_read), int32_t (*)(const char*, size_t, uint32_t, const klreport_records*,
                                                                 void*, klreport_result*)>::value,
              "klreport_read as documented");
static_assert(offsetof(klreport_records, size) == 0 && offsetof(klreport_result, size) == 0, "the size comes first");

extern "C" void c_sink(void*, const char*, size_t) {}

TEST(CHeaderAlone, RunsAReportFromCxx) {
  const klreport_sink sink = c_sink;
  klreport_result result{};
  result.size = sizeof result;
  EXPECT_EQ(klreport_report("", 0, KLREPORT_TEXT, 0, sink, nullptr, &result), KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(result.code, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(KLREPORT_MAX_REPORT_CHARS, 4194175);
  EXPECT_EQ(KLREPORT_MAX_LINES, 2485);
  EXPECT_EQ(KLREPORT_MAX_LINE_CHARS, 122);
}

}  // namespace
