// The formats made from the records: a run of read_records (runs.h) whose
// consumer writes the format's text through the chunked sink writer, then
// the end of the run. Entries of the format table (formats.cpp).
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "formats/format_state.h"
#include "pictures/picture_state.h"
#include "report/run_state.h"

namespace klreport {

// JSON Lines (formats/json_writer.h).
std::int32_t json_run(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                      bool salvage, klreport_sink sink, void* user);
// The rows CSV (formats/rows_csv.h).
std::int32_t rows_run(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                      bool salvage, klreport_sink sink, void* user);
// The summary block (formats/summary_text.h).
std::int32_t summary_run(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                         bool salvage, klreport_sink sink, void* user);

}  // namespace klreport
