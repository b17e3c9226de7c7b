// The rows CSV: the log's data rows for spreadsheets and data-frame readers,
// one line per row, as RFC 4180 CSV with LF line ends.
//
//   time,pulses,interval_s,cpm,usv_h,usv_h_sigma,calibration_set
//   2026-12-20T09:20:30Z,12,60,12.0,0.10146904,0
//
// The values are those of the JSON Lines rows: the time ISO 8601 UTC with its
// zone ("" where the reports print "(ts conversion failed!!)"), the counts as
// integers, the counts per minute and the dose rate as the shortest decimal
// that reads back to the same double or float ("" for an interval of 0 s and
// where the reports print "NaN"). A rate that is a whole number keeps ".0",
// so that a reader types the rate columns as real numbers on every log.
//
// Only data rows: events are left out (the JSON Lines have them), and no
// field ever needs quoting. How the run ended is not part of the text: the
// header comes always, the rows decoded before a stop after it.
#pragma once

#include <klreport/klreport_c.h>

#include "formats/format_state.h"

namespace klreport {

// Starts the text of a run: writes the header.
void rows_csv_begin(formats_state& f);
// The callbacks that write the rows; their `user` is the run's formats_state.
klreport_records rows_csv_records();

}  // namespace klreport
