// Throughput of klreport_report on threads: N threads making M CSV reports
// each against one thread making N * M, for the typical and the maximal
// transcript. Each thread runs in its own state, so the ratio should grow
// with N up to the cores the machine gives.
//
//   klreport_threads_bench [MAX_THREADS [RUNS [REPETITIONS]]]
//
// Prints one line per transcript and thread count: the seconds of the best
// repetition for the threads and for one thread doing the same work, and
// the speedup (one thread's time over the threads' time), which counts the
// threads' throughput in units of one thread's. The threads are timed once
// they have made their states: a thread makes its state on its first run.
#include <klreport/klreport_c.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "transcripts.h"

namespace {

using clock_type = std::chrono::steady_clock;

void count_bytes(void* user, const char* /*text*/, std::size_t length) { *static_cast<std::size_t*>(user) += length; }

// `runs` CSV reports of `transcript`; aborts on a run that fails to report.
void make_reports(const std::string& transcript, int runs) {
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const std::int32_t code =
        klreport_report(transcript.data(), transcript.size(), KLREPORT_CSV, 0, count_bytes, &bytes, nullptr);
    if (code > KLREPORT_ANALYSIS_ERROR) std::abort();
  }
}

// `threads` threads making `runs` reports each, timed from the moment all
// of them are ready: each has made its state and two reports first, so the
// figure is the throughput of threads that run, not of threads that start.
double seconds_on_threads(const std::string& transcript, int threads, int runs) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      make_reports(transcript, 2);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      make_reports(transcript, runs);
    });
  }
  while (ready.load() != threads) std::this_thread::yield();
  const clock_type::time_point start = clock_type::now();
  go.store(true);
  for (std::thread& t : pool) t.join();
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// The best of `repetitions`.
double best_of(int repetitions, const std::string& transcript, int threads, int runs) {
  double best = 1e300;
  for (int r = 0; r < repetitions; ++r) best = std::min(best, seconds_on_threads(transcript, threads, runs));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const int max_threads = argc > 1 ? std::atoi(argv[1]) : static_cast<int>(std::min(8U, cores));
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 5;
  const struct {
    const char* name;
    std::string text;
    int runs;  // per thread
  } inputs[] = {
      {"typical", klreport_bench::typical_transcript(), runs * 20},
      {"maximal", klreport_bench::maximal_transcript(), runs},
  };
  std::printf("cores %u, runs per thread: typical %d, maximal %d; best of %d\n", cores, inputs[0].runs, inputs[1].runs,
              repetitions);
  std::printf("%-8s %7s %12s %12s %8s %8s\n", "input", "threads", "threads_s", "one_s", "speedup", "per_N");
  for (const auto& in : inputs) {
    for (int n = 1; n <= max_threads; n *= 2) {
      const double threaded = best_of(repetitions, in.text, n, in.runs);
      const double one = best_of(repetitions, in.text, 1, n * in.runs);
      const double speedup = one / threaded;
      std::printf("%-8s %7d %12.4f %12.4f %8.2f %8.2f\n", in.name, n, threaded, one, speedup, speedup / n);
    }
  }
  return 0;
}
