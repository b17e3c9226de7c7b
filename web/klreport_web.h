// The binding the WebAssembly module exports to web/api.js: an input buffer
// JavaScript fills with the transcript's bytes, the two runs, and what they
// leave behind until the next run. Plain C++ over the C interface, so that
// bench/web_bench.cpp times the same code natively.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// A buffer for a transcript of `length` bytes, which the caller fills.
char* klw_input(std::size_t length);
// One report of `format` over the first `length` bytes of the input buffer,
// into the output buffer. Returns the klreport_code.
std::int32_t klw_report(std::size_t length, std::int32_t format, std::uint32_t flags);
// The record run over the first `length` bytes of the input buffer: the rows
// into columns, every other item into the item list. Returns the code.
std::int32_t klw_read(std::size_t length);

const char* klw_output();
std::size_t klw_output_length();
const klreport_result* klw_result();

std::size_t klw_row_count();
const double* klw_row_time();
const double* klw_row_pulses();
const std::uint32_t* klw_row_interval();
const float* klw_row_usv_h();
const std::uint8_t* klw_row_has_rate();
const std::uint8_t* klw_row_cds();

// Items of 32 bytes: kind, rows before it, time, and three numbers whose
// meaning depends on the kind (klreport_web.cpp).
std::size_t klw_item_count();
const void* klw_items();
const char* klw_pool();

const char* klw_version();

}  // extern "C"

namespace klreport_web {

// For a report made elsewhere in the module (the merged timeline's): empties
// the output buffer and the result that klw_output and klw_result read, and
// returns the result to fill; output_sink appends to the buffer.
klreport_result* begin_report();
void output_sink(void* user, const char* text, std::size_t length);

}  // namespace klreport_web
