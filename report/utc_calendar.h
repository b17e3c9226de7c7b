// The UTC calendar of the detector's clock, shared by the analyser (log
// timestamps to seconds) and the writers (seconds to report text).
#pragma once

#include <cstdint>
#include <ctime>

namespace klreport {

// The detector's clock has no leap seconds: every UTC day is this long.
constexpr std::int64_t kSecondsPerDay = 86400;

// Seconds of 3000-12-31 23:59:59 UTC: the last time the report prints.
constexpr std::int64_t kLastPrintableTime = 32535215999;

// 64-bit UTC conversions. gmtime fills the caller's `broken_down` and
// returns it, or nullptr for a negative time or one after 3000-12-31
// 23:59:59; _mkgmtime normalises out-of-range fields and gives -1 when the
// result cannot be represented.
std::tm* gmtime(const std::int64_t* seconds, std::tm* broken_down);
std::int64_t _mkgmtime(std::tm* utc);

}  // namespace klreport
