// The driver and the report buffer for the benchmarks of the pieces of a run
// (bench/klreport_bench.cpp), which time the analyser and the writers
// without the facade: the driver's entry points, the run state, and
// how much report a run left in the buffer.
#pragma once

#include <cstdint>

#include "driver/Unmanaged.h"
#include "report/output.h"

namespace klreport {

// Characters of report the last run wrote: at most kReportCapacity - 1.
inline std::uint32_t report_length(const run_state& s) {
  return s.TmpOutChunkStart + (report_full(s) ? s.TmpOutFull - 1 : s.TmpOutIndex);
}

}  // namespace klreport
