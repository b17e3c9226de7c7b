// What a second read of a transcript tells about its log dump.
#pragma once

#include <string>

namespace klreport_cli {

// Whether the analysis of `transcript` verified the whole log dump and went
// on to decode the log.
bool reached_log(const std::string& transcript);

}  // namespace klreport_cli
