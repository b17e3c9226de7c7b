// The run state that tests of the library's pieces work in: one for the test
// program, made on first use, as a thread's state is made on its first run.
#pragma once

#include "formats/format_state.h"
#include "report/run_state.h"

namespace klreport_test {

inline klreport::run_state& test_state() {
  static klreport::run_state* const state = [] {
    auto* s = new klreport::run_state();
    s->tsc.day_start = -1;  // as a run begins: no date kept
    return s;
  }();
  return *state;
}

// The text formats' state of the tests of the formats, made in the same way.
inline klreport::formats_state& test_formats() {
  static klreport::formats_state* const state = new klreport::formats_state();
  return *state;
}

}  // namespace klreport_test
