/*
 * Turns the items of a decoded log into calls of the caller's callbacks. begin_records copies
 * those callbacks into the run state and has to come before the writers, which look only at the
 * copy and the user pointer beside it. A data row takes two calls: out_pulses begins it in
 * records.pending, and out_dr completes it and hands it over.
 */
#include "report/record_writers.h"

#include <cstddef>
#include <cstring>

#include "report/output.h"

namespace klreport {


namespace {

// Drops a callback that the copied bytes do not hold in full, so that half a pointer is never
// called. With 8-byte pointers and a size of 20, a callback at offset 16 would end at 24 and
// becomes null; one at offset 8 ends at 16 and stays.
template <typename F>
void keep_if_inside(F& callback, std::size_t offset, std::size_t size) {
  if (offset + sizeof callback > size) callback = nullptr;
}

// The length handed on leaves out the terminator; `text` has to be NUL-terminated for strlen.
void device(run_state& s, std::int32_t field, const char* text) {
  const record_run_s& r = s.records;
  if (r.active.device != nullptr) r.active.device(r.active_user, field, text, std::strlen(text));
}

void out_sw_version(run_state& s, const char* v) { device(s, KLREPORT_ANALYSER, v); }
void out_dump_info(run_state& s, const char* i) { device(s, KLREPORT_DUMP_INFO, i); }
void out_dev_fw_version(run_state& s, const char* v) { device(s, KLREPORT_FIRMWARE, v); }
void out_dev_fw_tube(run_state& s, const char* t) { device(s, KLREPORT_FW_TUBE, t); }
void out_dev_type(run_state& s, const char* t) { device(s, KLREPORT_DEVICE_TYPE, t); }
void out_dev_ff(run_state& s, const char* f) { device(s, KLREPORT_FLAGS, f); }
void out_dev_sn(run_state& s, const char* sn) { device(s, KLREPORT_SERIAL, sn); }
void out_dump_date(run_state& s, const char* d) { device(s, KLREPORT_DUMP_DATE, d); }
void out_dump_time(run_state& s, const char* t) { device(s, KLREPORT_DUMP_TIME, t); }
void out_dev_hw_info(run_state& s, const char* v) { device(s, KLREPORT_HW_INFO, v); }
void out_dev_statc(run_state& s, const char* v) { device(s, KLREPORT_STATUS, v); }
void out_dev_cal_tube(run_state& s, const char* t) { device(s, KLREPORT_CAL_TUBE, t); }

void out_bad_data(run_state& st, BD_E c, std::uint8_t s) {
  const record_run_s& r = st.records;
  if (r.active.bad_data != nullptr) r.active.bad_data(r.active_user, c, s);
}

void out_valid_bytes(run_state& s, std::uint16_t v) {
  if (s.records.active.valid_bytes != nullptr) s.records.active.valid_bytes(s.records.active_user, v);
}

void out_dr_ov(run_state& s) {
  if (s.records.active.dose_rate_overflow != nullptr) s.records.active.dose_rate_overflow(s.records.active_user);
}

void out_d_alarm(run_state& s) {
  if (s.records.active.dose_alarm != nullptr) s.records.active.dose_alarm(s.records.active_user);
}

void out_dr_alarm(run_state& s) {
  if (s.records.active.dose_rate_alarm != nullptr) s.records.active.dose_rate_alarm(s.records.active_user);
}

void out_oob_pi(run_state& s, std::int64_t ts, std::uint32_t d) {
  if (s.records.active.oob_interval != nullptr) s.records.active.oob_interval(s.records.active_user, ts, d);
}

// The interval is kept for the pre-check even when no one takes interval_changed.
void out_new_pi(run_state& s, std::uint32_t d) {
  s.ncheckedInterval = static_cast<std::int32_t>(d);
  if (s.records.active.interval_changed != nullptr) s.records.active.interval_changed(s.records.active_user, d);
}

void out_ts(run_state& s, std::int64_t ts) {
  if (s.records.active.new_timestamp != nullptr) s.records.active.new_timestamp(s.records.active_user, ts);
}

// Rows carry the set folded to 0 or 1, while the callback gets the raw value: a `cds` of 2 is in
// force as 1 but handed on as 2.
void out_cds_changed(run_state& s, std::uint8_t cds) {
  s.records.cds_in_force = cds == 0 ? 0 : 1;
  if (s.records.active.cds_changed != nullptr) s.records.active.cds_changed(s.records.active_user, cds);
}

// Nothing is handed on yet: out_dr has to follow for the same row, as another call here overwrites
// these values.
void out_pulses(run_state& s, std::int64_t ts, std::uint64_t p, std::uint32_t d) {
  s.records.pending.time = ts;
  s.records.pending.pulses = p;
  s.records.pending.interval = d;
}

// As in the reports, only a rate below zero is "NaN"; every other one is
// printed and counted.
void out_dr(run_state& s, float dr) {
  // The negated comparison lets a NaN count as a rate, since dr < 0 is false for it; dr >= 0 would
  // not.
  const bool has_rate = !(dr < 0);
  if (has_rate) ++s.ncheckedRowCount;
  if (s.records.active.row == nullptr) return;
  s.records.pending.has_rate = has_rate ? 1 : 0;
  s.records.pending.usv_h = has_rate ? dr : -1.0F;
  s.records.pending.cds = s.records.cds_in_force;
  s.records.pending.usv_h_sigma = has_rate ? s.fRowSigma : -1.0F;
  // The callback gets the run's own pending row, which the next row overwrites; a receiver that
  // wants to keep it has to copy it.
  s.records.active.row(s.records.active_user, &s.records.pending);
}

}  // namespace

void record_anomaly(run_state& s, const klreport_anomaly& anomaly) {
  if (s.records.active.anomaly != nullptr) s.records.active.anomaly(s.records.active_user, &anomaly);
}

// The initialiser is positional, so the order has to follow the members of of_s. The compiler
// would not notice a swap of out_dr_ov, out_d_alarm and out_dr_alarm, which share one signature.
of_s record_writers() {
  return of_s{
      out_sw_version,   out_bad_data,    out_dump_info,   out_dev_fw_version, out_dev_fw_tube, out_dev_type,
      out_dev_ff,       out_dev_sn,      out_dump_date,   out_dump_time,      out_dev_hw_info, out_dev_statc,
      out_dev_cal_tube, out_valid_bytes, out_dr_ov,       out_d_alarm,        out_dr_alarm,    out_oob_pi,
      out_new_pi,       out_ts,          out_cds_changed, out_pulses,         out_dr,
  };
}

void begin_records(run_state& s, const klreport_records* records, void* user, bool row_sigma) {
  klreport_records& active = s.records.active;
  // Cleared first, so that no callback of an earlier run survives a null or shorter `records`.
  active = klreport_records{};
  s.records.active_user = user;
  s.records.pending = klreport_row{};
  s.records.cds_in_force = 0;
  s.bRowSigma = false;
  s.fRowSigma = -1.0F;
  if (records == nullptr) return;
  // The smaller size keeps the copy from reading past a shorter caller's struct or writing past
  // `active`.
  const std::size_t size = records->size < sizeof active ? records->size : sizeof active;
  std::memcpy(&active, records, size);
  active.size = static_cast<std::uint32_t>(size);
  keep_if_inside(active.device, offsetof(klreport_records, device), size);
  keep_if_inside(active.bad_data, offsetof(klreport_records, bad_data), size);
  keep_if_inside(active.valid_bytes, offsetof(klreport_records, valid_bytes), size);
  keep_if_inside(active.row, offsetof(klreport_records, row), size);
  // Has to follow the check of `row`: before it, a partly copied pointer could pass as a callback.
  s.bRowSigma = row_sigma && active.row != nullptr;
  keep_if_inside(active.interval_changed, offsetof(klreport_records, interval_changed), size);
  keep_if_inside(active.new_timestamp, offsetof(klreport_records, new_timestamp), size);
  keep_if_inside(active.oob_interval, offsetof(klreport_records, oob_interval), size);
  keep_if_inside(active.dose_rate_overflow, offsetof(klreport_records, dose_rate_overflow), size);
  keep_if_inside(active.dose_alarm, offsetof(klreport_records, dose_alarm), size);
  keep_if_inside(active.dose_rate_alarm, offsetof(klreport_records, dose_rate_alarm), size);
  keep_if_inside(active.cds_changed, offsetof(klreport_records, cds_changed), size);
  keep_if_inside(active.anomaly, offsetof(klreport_records, anomaly), size);
}

}  // namespace klreport
