// A run over the records of one log, handed to the formats that need more
// than one: a picture must know the whole log before it draws the first row.
// The caller decodes the log once per call and hands every item to
// `records`; `result` receives how the run ended.
#pragma once

#include <klreport/klreport_c.h>

namespace klreport {

using record_run_fn = void (*)(void* context, const klreport_records* records, klreport_result* result);

}  // namespace klreport
