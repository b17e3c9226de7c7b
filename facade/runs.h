// The runs behind the C interface, each in the state the caller holds for
// it: a report through the driver into a sink, and the decoding of the log
// into a klreport_records.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "report/run_state.h"

namespace klreport {

// A CSV, text or pre-check run (report type 0, 1 or 3) over `length` bytes
// of `text`. Each delivery goes to `sink` (null: nowhere) with its length:
// the report, then after an analyser error the error line. `salvage`: a dump
// that fails in a line gives the log up to the last line that verified.
std::int32_t report_to_sink(run_state& s, const char* text, std::size_t length, std::int32_t report_type, bool salvage,
                            klreport_sink sink, void* user);

// The record run over `length` bytes of `text`: every item to `records`
// (null: to no one). The run that formats made from the records build on.
// `row_sigma`: each row carries its rate's uncertainty (else -1).
std::int32_t read_records(run_state& s, const char* text, std::size_t length, bool salvage, bool row_sigma,
                          const klreport_records* records, void* user);

// Fills `result` (may be null) with `code` and what the run just made in `s`
// left behind, as far as result->size reaches.
void store_result(run_state& s, klreport_result* result, std::int32_t code);

// Fills `result` (may be null) for a run that was not made: `code` and why.
void store_refusal(klreport_result* result, std::int32_t code, const char* reason);

}  // namespace klreport
