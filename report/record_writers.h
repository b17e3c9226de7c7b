// The record writers: the writer table beside report_writers(), whose slots
// write the CSV or the text report. These hand every item to a
// klreport_records as values instead of text.
//
// It makes no report: neither the report buffer nor the scratch line is
// used, so no text is cut, and nothing is allocated. It keeps the pre-check
// counts as the text writers do.
#pragma once

#include <klreport/klreport_c.h>

#include "report/writer_table.h"

namespace klreport {

// The record writers, in slot order.
of_s record_writers();

// Hands a clock anomaly to the records of the run, before the row it
// concerns: the driver's anomaly_fn of a record run.
void record_anomaly(run_state& s, const klreport_anomaly& anomaly);

// Hands the items of the next run to `records` (null: to no one) with `user`.
// Callbacks that are null, or that lie beyond records->size, are skipped.
// `row_sigma`: the walk works out each row's usv_h_sigma (else it is -1).
void begin_records(run_state& s, const klreport_records* records, void* user, bool row_sigma);

}  // namespace klreport
