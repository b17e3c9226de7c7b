/*
 * Serialises runs with one mutex and a per-thread flag that reveals nested runs.
 */
#include "facade/run_lock.h"

namespace klreport {
namespace {

std::mutex run_mutex;
thread_local bool thread_in_run = false;

}  // namespace

run_guard::run_guard() {
  if (thread_in_run) return;
  lock_ = std::unique_lock<std::mutex>(run_mutex);
  thread_in_run = true;
}

run_guard::~run_guard() {
  // A refused guard must leave the outer run's flag set.
  if (lock_.owns_lock()) thread_in_run = false;
}

}  // namespace klreport
