// What the command says about the clock of a log that decoded whole: rows
// that overlap because the clock was set back, and rows from before the
// log's first timestamp. They are warnings; the report is the library's.
#pragma once

#include <klreport/klreport_c.h>

#include <string>

namespace klreport_cli {

// One "klreport: FILE: warning: ..." line per kind of anomaly the result
// counts, with its count and its first occurrence. `file` is the input's
// name ("<stdin>").
void warn_about_clock(const std::string& file, const klreport_result& result, std::string* messages);

}  // namespace klreport_cli
