// The library's writers: one function per slot of the writer table, and the
// timestamp formatter they share.
#pragma once

#include <cstdint>

#include "report/output.h"
#include "report/writer_table.h"

namespace klreport {

// Time as report text: "dd.mm.yyyy;HH:MM:SS;" in CSV, "dd.mm.yyyy  HH:MM:SS "
// in text reports; a time that cannot be printed (before 1970, after the year
// 3000) gives the failure text. Valid until the next call.
const char* tsc(run_state& s, std::int64_t ts);
// tsc, and the length of its text.
const char* tsc_text(run_state& s, std::int64_t ts, std::size_t* length);
// The text of tsc(ts) written at `out` (room for 27 characters), without a
// terminator; returns its length.
std::size_t put_tsc(run_state& s, char* out, std::int64_t ts);

// Device information (text reports only).
void out_sw_version(run_state& s, const char* v);
void out_bad_data(run_state& st, BD_E c, std::uint8_t s);
void out_dump_info(run_state& s, const char* i);
void out_dev_fw_version(run_state& s, const char* v);
void out_dev_fw_tube(run_state& s, const char* t);
void out_dev_type(run_state& s, const char* t);
void out_dev_ff(run_state& s, const char* f);
void out_dev_sn(run_state& s, const char* sn);
void out_dump_date(run_state& s, const char* d);
void out_dump_time(run_state& s, const char* t);
void out_dev_hw_info(run_state& s, const char* v);
void out_dev_statc(run_state& s, const char* v);
void out_dev_cal_tube(run_state& s, const char* t);
void out_valid_bytes(run_state& s, std::uint16_t v);

// Log entries (CSV and text).
void out_dr_ov(run_state& s);
void out_d_alarm(run_state& s);
void out_dr_alarm(run_state& s);
void out_oob_pi(run_state& s, std::int64_t ts, std::uint32_t d);
void out_new_pi(run_state& s, std::uint32_t d);
void out_ts(run_state& s, std::int64_t ts);
void out_cds_changed(run_state& s, std::uint8_t cds);
void out_pulses(run_state& s, std::int64_t ts, std::uint64_t p, std::uint32_t d);
void out_dr(run_state& s, float dr);

}  // namespace klreport
