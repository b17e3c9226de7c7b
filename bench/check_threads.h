// The exhaustive checks' work split over threads: [first, last] in equal
// consecutive parts, each part's `work(begin, end)` on a thread of its own.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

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
