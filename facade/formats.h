// The formats of klreport_report, one entry each: a run that hands the
// format's text to a sink. The report formats run the driver with their
// report type; a format made from the records runs read_records (runs.h)
// with a consumer of its own that writes to the sink.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "formats/format_state.h"
#include "pictures/picture_state.h"
#include "report/run_state.h"

namespace klreport {

struct format_s {
  std::int32_t format;  // a klreport_format
  // One run in `s` (and, for the formats made from the records, `f` and `p`) over
  // `length` bytes of `text`, salvaging a failed dump when `salvage` is set;
  // returns the run's klreport_code. The result is filled from the state
  // afterwards.
  std::int32_t (*run)(run_state& s, formats_state& f, pictures_state& p, const char* text, std::size_t length,
                      bool salvage, klreport_sink sink, void* user);
};

// The entry of `format`, or nullptr for a format the library does not make.
const format_s* find_format(std::int32_t format);

}  // namespace klreport
