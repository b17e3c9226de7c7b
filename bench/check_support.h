// What the exhaustive checks share: the counts of values checked and of
// mismatches, the first mismatches printed, and the work split over threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

inline std::atomic<std::uint64_t> g_checked{0};
inline std::atomic<std::uint64_t> g_mismatches{0};
inline std::mutex g_print;

// Counts a mismatch and prints the first 20: `what` was checked, `mine` is
// the library's text and `theirs` the yardstick's.
inline void mismatch(const char* what, const std::string& mine, const std::string& theirs) {
  if (g_mismatches.fetch_add(1) >= 20) return;
  const std::lock_guard<std::mutex> lock(g_print);
  std::printf("mismatch at %s: \"%s\" against \"%s\"\n", what, mine.c_str(), theirs.c_str());
}

// [first, last] in equal consecutive parts, each part's `work(begin, end)`
// on a thread of its own.
template <typename F>
void on_threads(unsigned threads, std::uint64_t first, std::uint64_t last, F work) {
  std::vector<std::thread> pool;
  const std::uint64_t span = last - first + 1;
  for (unsigned t = 0; t < threads; ++t) {
    const std::uint64_t begin = first + span * t / threads;
    const std::uint64_t end = first + span * (t + 1) / threads;
    if (begin < end) pool.emplace_back(work, begin, end - 1);
  }
  for (std::thread& t : pool) t.join();
}
