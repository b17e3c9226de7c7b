// The line table, the analyser's input (the driver fills it): one row per
// LF-terminated line of the transcript, CRs dropped, NUL-terminated and
// NUL-padded to the end of the row. Readers that parse a line at fixed
// columns rely on that padding. Only the rows of the run's lines are
// defined: the rows after them hold what an earlier run left.
#pragma once

// The table is run_state::D, its sizes kMaxLines and kLineWidth.
#include "report/run_state.h"
