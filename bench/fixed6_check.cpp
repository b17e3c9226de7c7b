// klreport_fixed6_check: the dose-rate text of every finite float against the
// C library's "%f", on as many threads as asked for (8 by default).
//
//   klreport_fixed6_check [THREADS [FIRST_BITS LAST_BITS]]
//
// Without bit limits it checks every non-negative float below 2^32 (bits 0 to
// 0x4F7FFFFF: the scaled path, denormals included), every 64th larger finite
// one (integers, printed through "%.0f") and every 64th negative one; prints
// the count and the first mismatches, and exits 1 on any.
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "report/decimal.h"

namespace {

constexpr std::uint32_t kLastFinite = 0x7F7FFFFFU;
constexpr std::uint32_t kLastScaled = 0x4F7FFFFFU;  // the largest float below 2^32
constexpr std::uint32_t kStride = 64;

std::atomic<std::uint64_t> g_checked{0};
std::atomic<std::uint64_t> g_mismatches{0};
std::mutex g_print;

void check_one(std::uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  char mine[klreport::kDecimalCapacity];
  char theirs[96];
  const std::size_t n = klreport::format_fixed6(mine, f);
  const int m = std::snprintf(theirs, sizeof theirs, "%f", static_cast<double>(f));
  if (m >= 0 && static_cast<std::size_t>(m) == n && std::strcmp(mine, theirs) == 0) return;
  if (g_mismatches.fetch_add(1) < 20) {
    const std::lock_guard<std::mutex> lock(g_print);
    std::printf("mismatch at 0x%08" PRIX32 ": \"%s\" against \"%s\"\n", bits, mine, theirs);
  }
}

void check_range(std::uint32_t first, std::uint32_t last, std::uint32_t stride, std::uint32_t sign) {
  std::uint64_t count = 0;
  for (std::uint64_t bits = first; bits <= last; bits += stride) {
    check_one(static_cast<std::uint32_t>(bits) | sign);
    ++count;
  }
  g_checked += count;
}

void run(unsigned threads, std::uint32_t first, std::uint32_t last, std::uint32_t stride, std::uint32_t sign) {
  std::vector<std::thread> pool;
  const std::uint64_t span = (std::uint64_t{last} - first) / stride + 1;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint64_t begin = span * t / threads;
    const std::uint64_t end = span * (t + 1) / threads;
    if (begin == end) continue;
    pool.emplace_back(check_range, static_cast<std::uint32_t>(first + begin * stride),
                      static_cast<std::uint32_t>(first + (end - 1) * stride), stride, sign);
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 8;
  if (threads == 0 || (argc != 1 && argc != 2 && argc != 4)) {
    std::fprintf(stderr, "usage: klreport_fixed6_check [THREADS [FIRST_BITS LAST_BITS]]\n");
    return 2;
  }
  if (argc == 4) {
    run(threads, static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0)),
        static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0)), 1, 0);
  } else {
    run(threads, 0, kLastScaled, 1, 0);
    run(threads, kLastScaled + 1, kLastFinite, kStride, 0);
    run(threads, 0, kLastFinite, kStride, 0x80000000U);
  }
  std::printf("%" PRIu64 " floats checked, %" PRIu64 " mismatches\n", g_checked.load(), g_mismatches.load());
  return g_mismatches.load() == 0 ? 0 : 1;
}
