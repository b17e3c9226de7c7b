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
constexpr std::size_t kTimeTextCapacity = 22;
const char* tsc(std::int64_t ts);
// tsc, and the length of its text.
const char* tsc_text(std::int64_t ts, std::size_t* length);
// The text of tsc(ts) written at `out` (room for 27 characters), without a
// terminator; returns its length.
std::size_t put_tsc(char* out, std::int64_t ts);

// Device information (text reports only).
void out_sw_version(const char* v);
void out_bad_data(BD_E c, std::uint8_t s);
void out_dump_info(const char* i);
void out_dev_fw_version(const char* v);
void out_dev_fw_tube(const char* t);
void out_dev_type(const char* t);
void out_dev_ff(const char* f);
void out_dev_sn(const char* sn);
void out_dump_date(const char* d);
void out_dump_time(const char* t);
void out_dev_hw_info(const char* v);
void out_dev_statc(const char* v);
void out_dev_cal_tube(const char* t);
void out_valid_bytes(std::uint16_t v);

// Log entries (CSV and text).
void out_dr_ov();
void out_d_alarm();
void out_dr_alarm();
void out_oob_pi(std::int64_t ts, std::uint32_t d);
void out_new_pi(std::uint32_t d);
void out_ts(std::int64_t ts);
void out_cds_changed(std::uint8_t cds);
void out_pulses(std::int64_t ts, std::uint64_t p, std::uint32_t d);
void out_dr(float dr);

}  // namespace klreport
