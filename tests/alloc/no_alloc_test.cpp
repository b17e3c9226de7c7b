// A run allocates nothing: every buffer of the driver, the analyser and the
// writers is static. This binary replaces operator new (every form) and, in
// a build without AddressSanitizer, malloc and its relatives, and counts the
// calls made while the driver runs with a delivery function that only
// measures. The transcripts are built before counting starts.
//
// Under AddressSanitizer malloc belongs to the sanitizer's runtime and cannot
// be replaced as well; there the count covers operator new only.
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "driver/Unmanaged.h"
#include "support/test_state.h"
#include "support/transcript_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#define KLREPORT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KLREPORT_ASAN 1
#endif
#endif

#if !defined(KLREPORT_ASAN) && defined(__GLIBC__)
#define KLREPORT_COUNT_MALLOC 1
// The C library's own allocator, under the counting wrappers below.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t align, std::size_t n);
}
#endif

namespace {

bool g_counting = false;
std::size_t g_allocations = 0;

void* counted(std::size_t n) {
  if (g_counting) ++g_allocations;
#if defined(KLREPORT_COUNT_MALLOC)
  return __libc_malloc(n == 0 ? 1 : n);  // counted once, not again by malloc
#else
  return std::malloc(n == 0 ? 1 : n);
#endif
}

void* counted_aligned(std::size_t n, std::align_val_t align) {
  if (g_counting) ++g_allocations;
  const std::size_t a =
      static_cast<std::size_t>(align) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(align);
#if defined(KLREPORT_COUNT_MALLOC)
  return __libc_memalign(a, n == 0 ? 1 : n);
#else
  void* p = nullptr;
  return posix_memalign(&p, a, n == 0 ? 1 : n) == 0 ? p : nullptr;
#endif
}

void* or_throw(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Out of line, so that the compiler does not see a new paired with free.
__attribute__((noinline)) void release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t n) { return or_throw(counted(n)); }
void* operator new[](std::size_t n) { return or_throw(counted(n)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return or_throw(counted_aligned(n, a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return or_throw(counted_aligned(n, a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return counted_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(n, a);
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#if defined(KLREPORT_COUNT_MALLOC)
extern "C" {
void* malloc(std::size_t n) {
  if (g_counting) ++g_allocations;
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
  if (g_counting) ++g_allocations;
  return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
  if (g_counting) ++g_allocations;
  return __libc_realloc(p, n);
}
void* memalign(std::size_t align, std::size_t n) {
  if (g_counting) ++g_allocations;
  return __libc_memalign(align, n);
}
void* aligned_alloc(std::size_t align, std::size_t n) {
  if (g_counting) ++g_allocations;
  return __libc_memalign(align, n);
}
int posix_memalign(void** p, std::size_t align, std::size_t n) {
  if (g_counting) ++g_allocations;
  *p = __libc_memalign(align, n);
  return *p == nullptr ? ENOMEM : 0;
}
}
#endif

namespace {

using klreport_test::pulse_record;
using klreport_test::transcript_s;

// The delivery function only measures what it is handed.
std::size_t g_delivered = 0;
std::size_t g_deliveries = 0;
std::int32_t measure(klreport::run_state& /*s*/, const char* text) {
  g_delivered += std::strlen(text);
  ++g_deliveries;
  return 0;
}

// The largest log, 65535 bytes in 2048 dump lines, with every kind of
// record of the newer set: interval, timestamp, out-of-band interval,
// events, diagnostic block, calibration-set changes and data rows.
std::string full_transcript() {
  transcript_s t;
  std::vector<std::uint8_t> chunk = {0xF5, 8, 0xF5, 0xED, 0x00, 0x00, 0x00, 0x01, 0x01, 0x20, 0xF5, 0xEE, 0x03, 0x00};
  for (int i = 0; i < 8; ++i) {
    const std::vector<std::uint8_t> r = pulse_record(static_cast<std::uint32_t>(i), 100);
    chunk.insert(chunk.end(), r.begin(), r.end());
  }
  chunk.insert(chunk.end(), {0xFF, 0xF8, 0x03, 0x01, 0x02, 0xF5, 0xEB, 0xF5, 0xEA});
  while (t.log.size() + chunk.size() <= 65535) t.log.insert(t.log.end(), chunk.begin(), chunk.end());
  t.log.resize(65535, 0xF9);
  return t.text();
}

struct run_case_s {
  const char* name;
  std::int32_t type;
  std::int32_t code;
  std::size_t deliveries;
};

void PrintTo(const run_case_s& c, std::ostream* os) { *os << c.name; }

class NoAllocation : public ::testing::TestWithParam<run_case_s> {};

TEST_P(NoAllocation, ARunAllocatesNothing) {
  const run_case_s& c = GetParam();
  static const std::string full = full_transcript();
  static const std::string broken = full.substr(0, full.size() - 10);  // last dump line cut
  static const std::string too_wide = std::string(200, 'x') + "\r\n";
  const std::string& transcript = c.code == 0 ? full : c.code == 1 ? broken : too_wide;
  klreport::Unmanaged driver(klreport_test::test_state());

  // A first run lets the C library set up what it keeps for good (time
  // conversion state) before anything is counted.
  driver.NativeParseReport(transcript.c_str(), measure, c.type);

  g_delivered = 0;
  g_deliveries = 0;
  g_allocations = 0;
  g_counting = true;
  const std::int32_t code = driver.NativeParseReport(transcript.c_str(), measure, c.type);
  g_counting = false;

  EXPECT_EQ(g_allocations, 0U);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(g_deliveries, c.deliveries);
  EXPECT_GT(g_delivered, c.code == 0 ? 500000U : 0U);  // the run did report the whole log
}

INSTANTIATE_TEST_SUITE_P(Runs, NoAllocation,
                         ::testing::Values(run_case_s{"csv", 0, 0, 1}, run_case_s{"text", 1, 0, 1},
                                           run_case_s{"precheck", 3, 0, 1}, run_case_s{"csv_error", 0, 1, 2},
                                           run_case_s{"text_error", 1, 1, 2}, run_case_s{"col_overflow", 1, 3, 1}),
                         [](const ::testing::TestParamInfo<run_case_s>& info) { return info.param.name; });

// The C interface allocates nothing either: the record run, and a report run
// into a sink.
std::size_t g_rows = 0;
void count_row(void* /*user*/, const klreport_row* /*row*/) { ++g_rows; }
void measure_sink(void* /*user*/, const char* /*text*/, std::size_t length) {
  g_delivered += length;
  ++g_deliveries;
}

TEST(NoAllocation, CInterfaceRunsAllocateNothing) {
  static const std::string full = full_transcript();
  static const std::string broken = full.substr(0, full.size() - 10);
  klreport_records records{};
  records.size = sizeof records;
  records.row = count_row;
  for (const std::string* transcript : {&full, &broken}) {
    klreport_result result{};
    result.size = sizeof result;
    klreport_read(transcript->data(), transcript->size(), 0, &records, nullptr, &result);
    g_rows = 0;
    g_delivered = 0;
    g_allocations = 0;
    g_counting = true;
    const std::int32_t read = klreport_read(transcript->data(), transcript->size(), 0, &records, nullptr, &result);
    const std::int32_t report =
        klreport_report(transcript->data(), transcript->size(), KLREPORT_TEXT, 0, measure_sink, nullptr, &result);
    g_counting = false;

    EXPECT_EQ(g_allocations, 0U);
    EXPECT_EQ(read, transcript == &full ? KLREPORT_OK : KLREPORT_ANALYSIS_ERROR);
    EXPECT_EQ(report, read);
    if (transcript == &full) {
      EXPECT_GT(g_rows, 10000U);
      EXPECT_GT(g_delivered, 500000U);
    } else {  // stopped in its last dump line, before the walk
      EXPECT_EQ(g_rows, 0U);
      EXPECT_GT(g_delivered, 100U);
    }
  }
}

// The formats made from the records write any length in chunks of their own
// static buffer: the JSON Lines of the full log take many.
class NoAllocationInRecordFormats : public ::testing::TestWithParam<klreport_format> {};

TEST_P(NoAllocationInRecordFormats, ARunAllocatesNothing) {
  static const std::string full = full_transcript();
  klreport_report(full.data(), full.size(), GetParam(), 0, measure_sink, nullptr, nullptr);

  g_delivered = 0;
  g_deliveries = 0;
  g_allocations = 0;
  g_counting = true;
  const std::int32_t code = klreport_report(full.data(), full.size(), GetParam(), 0, measure_sink, nullptr, nullptr);
  g_counting = false;

  EXPECT_EQ(g_allocations, 0U);
  EXPECT_EQ(code, KLREPORT_OK);
  EXPECT_GE(g_deliveries, GetParam() == KLREPORT_JSON || GetParam() == KLREPORT_HTML ? 40U : 1U);
}

INSTANTIATE_TEST_SUITE_P(Formats, NoAllocationInRecordFormats,
                         ::testing::Values(KLREPORT_JSON, KLREPORT_SUMMARY, KLREPORT_SVG, KLREPORT_HTML, KLREPORT_ROWS),
                         [](const ::testing::TestParamInfo<klreport_format>& info) {
                           switch (info.param) {
                             case KLREPORT_JSON: return "json";
                             case KLREPORT_SUMMARY: return "summary";
                             case KLREPORT_SVG: return "svg";
                             case KLREPORT_ROWS: return "rows";
                             default: return "html";
                           }
                         });

// Nor does a salvaged run: the broken transcript's log up to its last line.
TEST(NoAllocation, ASalvagedRunAllocatesNothing) {
  static const std::string full = full_transcript();
  static const std::string broken = full.substr(0, full.size() - 10);
  klreport_records records{};
  records.size = sizeof records;
  records.row = count_row;
  klreport_result result{};
  result.size = sizeof result;
  klreport_read(broken.data(), broken.size(), KLREPORT_SALVAGE, &records, nullptr, &result);
  g_rows = 0;
  g_delivered = 0;
  g_allocations = 0;
  g_counting = true;
  const std::int32_t read = klreport_read(broken.data(), broken.size(), KLREPORT_SALVAGE, &records, nullptr, &result);
  const std::int32_t report =
      klreport_report(broken.data(), broken.size(), KLREPORT_TEXT, KLREPORT_SALVAGE, measure_sink, nullptr, &result);
  g_counting = false;

  EXPECT_EQ(g_allocations, 0U);
  EXPECT_EQ(read, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(report, KLREPORT_ANALYSIS_ERROR);
  EXPECT_EQ(result.salvaged, 1);
  EXPECT_GT(g_rows, 10000U);
  EXPECT_GT(g_delivered, 500000U);
}

// Nor does the bulk read into the caller's columns, the other items stored
// in bulk too.
TEST(NoAllocation, AColumnsRunAllocatesNothing) {
  static const std::string full = full_transcript();
  static std::vector<std::int64_t> time(40000);
  static std::vector<double> usv_h(40000);
  static std::vector<klreport_item> items(40000);
  static std::vector<klreport_anomaly> anomalies(40000);
  static std::vector<char> texts(4096);
  klreport_columns columns{};
  columns.size = sizeof columns;
  columns.capacity = 40000;
  columns.time = time.data();
  columns.usv_h = usv_h.data();
  columns.item_capacity = static_cast<std::uint32_t>(items.size());
  columns.items = items.data();
  columns.anomaly_capacity = static_cast<std::uint32_t>(anomalies.size());
  columns.anomalies = anomalies.data();
  columns.text_capacity = static_cast<std::uint32_t>(texts.size());
  columns.texts = texts.data();
  klreport_records records{};
  records.size = sizeof records;
  records.row = count_row;
  g_rows = 0;
  g_allocations = 0;
  g_counting = true;
  const std::int32_t code = klreport_read_columns(full.data(), full.size(), 0, &columns, &records, nullptr, nullptr);
  g_counting = false;

  EXPECT_EQ(g_allocations, 0U);
  EXPECT_EQ(code, KLREPORT_OK);
  EXPECT_GT(columns.count, 10000U);
  EXPECT_EQ(g_rows, columns.count);
  EXPECT_GT(columns.item_count, 12U);  // the device texts and the log's events
  EXPECT_LE(columns.item_count, columns.item_capacity);
  EXPECT_GT(columns.text_count, 0U);
}

// The counters themselves work: allocations inside the window are seen.
TEST(NoAllocationCounter, SeesOperatorNew) {
  g_allocations = 0;
  g_counting = true;
  std::vector<int>* v = new std::vector<int>(100);
  g_counting = false;
  delete v;
  EXPECT_EQ(g_allocations, 2U);  // the vector and its elements
}

#if defined(KLREPORT_COUNT_MALLOC)
TEST(NoAllocationCounter, SeesMalloc) {
  g_allocations = 0;
  g_counting = true;
  void* volatile p = std::malloc(64);
  g_counting = false;
  std::free(p);
  EXPECT_EQ(g_allocations, 1U);
}
#endif

}  // namespace
