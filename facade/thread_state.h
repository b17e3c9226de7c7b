// Which state a run works in: the caller's, or the one this thread made on
// its first run.
//
// A thread's state is allocated once, on the thread's first run, reused by
// every later run of the thread and freed when the thread ends: one
// allocation per thread, never one per run. A state holds one run at a time;
// a run started while its state is in a run (from inside a delivery or
// record callback, or on another thread with the same caller's state) is
// refused instead of waiting.
#pragma once

#include <klreport/klreport_c.h>

#include <atomic>

#include "formats/format_state.h"
#include "pictures/picture_state.h"
#include "report/run_state.h"

// The state behind the C interface's opaque handle: the run's, and that of
// the formats made from its records, text and pictures.
struct klreport_state {
  klreport::run_state run;
  klreport::formats_state formats;
  klreport::pictures_state pictures;
  std::atomic<bool> in_run;
};

namespace klreport {

class state_run {
 public:
  // Takes `state` for one run, or this thread's state when it is null.
  // Refused when that state is in a run already, or when a thread's state
  // cannot be allocated.
  explicit state_run(klreport_state* state = nullptr);
  ~state_run();
  state_run(const state_run&) = delete;
  state_run& operator=(const state_run&) = delete;

  bool refused() const { return state_ == nullptr; }
  // Why it was refused: the result's message of a refused run.
  const char* refusal() const {
    return busy_ ? "refused: a run is in progress in this state" : "refused: no memory for this thread's state";
  }
  run_state& state() const { return state_->run; }
  formats_state& formats() const { return state_->formats; }
  pictures_state& pictures() const { return state_->pictures; }

 private:
  klreport_state* state_ = nullptr;
  bool busy_ = false;
};

// A state of its own for a caller that manages memory itself; null when it
// cannot be allocated. delete_state frees it (null: nothing).
klreport_state* new_state();
void delete_state(klreport_state* state);

}  // namespace klreport
