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
//
// The last columns are the machine's own ceiling: N processes, which share
// nothing at all, doing the threads' work, and their speedup. Where the
// threads reach the processes' figure, nothing in the library holds them
// back; what is left is the machine's (its caches, memory and clock under
// load, and on a virtual machine the host's other guests).
#include <klreport/klreport_c.h>
#include <sys/wait.h>
#include <unistd.h>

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

// `processes` forked processes making `runs` reports each, timed as the
// threads are: from the moment each has made two reports to the last exit.
double seconds_in_processes(const std::string& transcript, int processes, int runs) {
  int ready[2];
  int go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) std::abort();
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      close(go[1]);  // else the child's own end keeps `go` open
      make_reports(transcript, 2);
      char byte = 1;
      // The parent's close of `go` ends this read: it returns 0 at once.
      if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 0) _exit(1);
      make_reports(transcript, runs);
      _exit(0);
    }
    children.push_back(child);
  }
  for (int p = 0; p < processes; ++p) {
    char byte;
    if (read(ready[0], &byte, 1) != 1) std::abort();
  }
  const clock_type::time_point start = clock_type::now();
  close(go[1]);  // every child's read of `go` returns at once
  for (const pid_t child : children) {
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  }
  const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  close(ready[0]);
  close(ready[1]);
  close(go[0]);
  return seconds;
}

using timed_fn = double (*)(const std::string&, int, int);

// The best of `repetitions`.
double best_of(int repetitions, timed_fn timed, const std::string& transcript, int workers, int runs) {
  double best = 1e300;
  for (int r = 0; r < repetitions; ++r) best = std::min(best, timed(transcript, workers, runs));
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
  std::printf("%-8s %7s %12s %12s %8s %8s %12s %8s\n", "input", "threads", "threads_s", "one_s", "speedup", "per_N",
              "processes_s", "per_N");
  for (const auto& in : inputs) {
    for (int n = 1; n <= max_threads; n *= 2) {
      const double threaded = best_of(repetitions, seconds_on_threads, in.text, n, in.runs);
      const double one = best_of(repetitions, seconds_on_threads, in.text, 1, n * in.runs);
      const double forked = best_of(repetitions, seconds_in_processes, in.text, n, in.runs);
      const double speedup = one / threaded;
      std::printf("%-8s %7d %12.4f %12.4f %8.2f %8.2f %12.4f %8.2f\n", in.name, n, threaded, one, speedup, speedup / n,
                  forked, one / forked / n);
    }
  }
  return 0;
}
