// Which answer of the detector a transcript lacks, when it ends before the
// analysis is done.
#pragma once

#include <string>

namespace klreport_cli {

enum class section_E {
  version,      // "v" and the version line
  hardware,     // "h"
  status,       // "s"
  calibration,  // "c" and the calibration block
  dump,         // "b", the header and the log dump
};

// Reads `transcript` once more, item by item, and tells in which section it
// ran out of lines. For a transcript whose analysis ends in "end of dump
// reached".
section_E unfinished_section(const std::string& transcript);

// Whether the analysis of `transcript` verified the whole log dump and went
// on to decode the log.
bool reached_log(const std::string& transcript);

}  // namespace klreport_cli
