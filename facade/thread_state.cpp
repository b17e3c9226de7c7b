#include "facade/thread_state.h"

#include <memory>
#include <new>

namespace klreport {
namespace {

// This thread's state, made on its first run; freed as the thread ends.
thread_local std::unique_ptr<klreport_state> thread_state;

klreport_state* this_threads_state() {
  if (thread_state == nullptr) thread_state.reset(new_state());
  return thread_state.get();
}

}  // namespace

klreport_state* new_state() {
  // Zeroed once: a run resets what it reads before it reads it.
  return new (std::nothrow) klreport_state();
}

state_run::state_run(klreport_state* state) {
  klreport_state* const s = state != nullptr ? state : this_threads_state();
  if (s == nullptr || s->in_run.exchange(true, std::memory_order_acquire)) return;
  state_ = s;
}

state_run::~state_run() {
  if (state_ != nullptr) state_->in_run.store(false, std::memory_order_release);
}

}  // namespace klreport
