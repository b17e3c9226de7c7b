// The library below the facade, for the benchmarks and the fuzz harnesses
// of this tree: a driver run with a delivery function and report type of
// their own, and what that run left in the report buffer. This is the one
// place they reach in; a published low-level entry will take its place.
#pragma once

#include <cstdint>

#include "driver/Unmanaged.h"
#include "report/output.h"

namespace klreport {

// Characters of report the last run wrote: at most kReportCapacity - 1.
inline std::uint32_t report_length() { return TmpOutIndex < kReportCapacity ? TmpOutIndex : kReportCapacity - 1; }

}  // namespace klreport
