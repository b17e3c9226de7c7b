#include "facade/thread_state.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace klreport {
namespace {

struct state_deleter {
  void operator()(klreport_state* state) const { delete_state(state); }
};

// This thread's state, made on its first run; freed as the thread ends.
thread_local std::unique_ptr<klreport_state, state_deleter> thread_state;

klreport_state* this_threads_state() {
  if (thread_state == nullptr) thread_state.reset(new_state());
  return thread_state.get();
}

}  // namespace

// Zeroed memory, as a static's would be: calloc takes a block this large
// fresh from the system, whose pages are zero already, instead of writing
// 4.5 MB of zeros.
klreport_state* new_state() {
  void* memory = std::calloc(1, sizeof(klreport_state));
  if (memory == nullptr) return nullptr;
  auto* state = new (memory) klreport_state;
  state->in_run.store(false);
  return state;
}

void delete_state(klreport_state* state) {
  if (state == nullptr) return;
  state->~klreport_state();
  std::free(state);
}

state_run::state_run(klreport_state* state) {
  klreport_state* const s = state != nullptr ? state : this_threads_state();
  if (s == nullptr) return;
  busy_ = s->in_run.exchange(true, std::memory_order_acquire);
  if (!busy_) state_ = s;
}

state_run::~state_run() {
  if (state_ != nullptr) state_->in_run.store(false, std::memory_order_release);
}

}  // namespace klreport
