// The formats that picture a log: the SVG plot of its dose rate, and the HTML
// page that holds the plot with everything else the log says. Each takes more
// than one run over the records (runs.h): their layout needs the whole log
// before the first row is drawn.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "formats/format_state.h"
#include "pictures/picture_state.h"
#include "report/run_state.h"

namespace klreport {

std::int32_t svg_run(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                     bool salvage, klreport_sink sink, void* user);
std::int32_t html_run(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                      bool salvage, klreport_sink sink, void* user);

}  // namespace klreport
