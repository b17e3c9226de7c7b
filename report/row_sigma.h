// The dose-rate uncertainty of the row being reported, worked out by the
// record walk only when a run hands rows on as values: a report run prints
// no uncertainty and pays nothing for it.
#pragma once

namespace klreport {

// Set by begin_records for a run whose records take rows.
extern bool bRowSigma;
// The walk's sigma of the row that out_dr completes, in uSv/h; -1: none.
extern float fRowSigma;

}  // namespace klreport
