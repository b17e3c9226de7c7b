// One run at a time in the whole process: the library works in static
// buffers, so every run of the facade and of the C interface holds one
// process-wide lock while it runs.
//
// A run started on the thread that is running one already (from inside a
// delivery or record callback) would wait for itself; it is refused instead.
// A callback that waits for a run on another thread still deadlocks.
#pragma once

#include <mutex>

namespace klreport {

class run_guard {
 public:
  // Waits until no other thread runs, unless this thread is running: then
  // the guard is refused and takes nothing.
  run_guard();
  ~run_guard();
  run_guard(const run_guard&) = delete;
  run_guard& operator=(const run_guard&) = delete;

  bool refused() const { return !lock_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace klreport
