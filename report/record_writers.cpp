#include "report/record_writers.h"

#include <cstddef>
#include <cstring>

#include "report/output.h"
#include "report/row_sigma.h"

namespace klreport {

bool bRowSigma = false;
float fRowSigma = -1.0F;

namespace {

// The callbacks of the run: the caller's struct as far as it reaches, every
// callback beyond its size null.
klreport_records active{};
void* active_user = nullptr;

// The data row that out_pulses began and out_dr completes.
klreport_row pending{};
// The calibration set the dose rates are computed with: the first until the
// log switches, the second for any set but 0.
std::uint8_t cds_in_force = 0;

template <typename F>
void keep_if_inside(F& callback, std::size_t offset, std::size_t size) {
  if (offset + sizeof callback > size) callback = nullptr;
}

void device(std::int32_t field, const char* text) {
  if (active.device != nullptr) active.device(active_user, field, text, std::strlen(text));
}

void out_sw_version(const char* v) { device(KLREPORT_ANALYSER, v); }
void out_dump_info(const char* i) { device(KLREPORT_DUMP_INFO, i); }
void out_dev_fw_version(const char* v) { device(KLREPORT_FIRMWARE, v); }
void out_dev_fw_tube(const char* t) { device(KLREPORT_FW_TUBE, t); }
void out_dev_type(const char* t) { device(KLREPORT_DEVICE_TYPE, t); }
void out_dev_ff(const char* f) { device(KLREPORT_FLAGS, f); }
void out_dev_sn(const char* sn) { device(KLREPORT_SERIAL, sn); }
void out_dump_date(const char* d) { device(KLREPORT_DUMP_DATE, d); }
void out_dump_time(const char* t) { device(KLREPORT_DUMP_TIME, t); }
void out_dev_hw_info(const char* v) { device(KLREPORT_HW_INFO, v); }
void out_dev_statc(const char* v) { device(KLREPORT_STATUS, v); }
void out_dev_cal_tube(const char* t) { device(KLREPORT_CAL_TUBE, t); }

void out_bad_data(BD_E c, std::uint8_t s) {
  if (active.bad_data != nullptr) active.bad_data(active_user, c, s);
}

void out_valid_bytes(std::uint16_t v) {
  if (active.valid_bytes != nullptr) active.valid_bytes(active_user, v);
}

void out_dr_ov() {
  if (active.dose_rate_overflow != nullptr) active.dose_rate_overflow(active_user);
}

void out_d_alarm() {
  if (active.dose_alarm != nullptr) active.dose_alarm(active_user);
}

void out_dr_alarm() {
  if (active.dose_rate_alarm != nullptr) active.dose_rate_alarm(active_user);
}

void out_oob_pi(std::int64_t ts, std::uint32_t d) {
  if (active.oob_interval != nullptr) active.oob_interval(active_user, ts, d);
}

void out_new_pi(std::uint32_t d) {
  ncheckedInterval = static_cast<std::int32_t>(d);
  if (active.interval_changed != nullptr) active.interval_changed(active_user, d);
}

void out_ts(std::int64_t ts) {
  if (active.new_timestamp != nullptr) active.new_timestamp(active_user, ts);
}

void out_cds_changed(std::uint8_t cds) {
  cds_in_force = cds == 0 ? 0 : 1;
  if (active.cds_changed != nullptr) active.cds_changed(active_user, cds);
}

void out_pulses(std::int64_t ts, std::uint64_t p, std::uint32_t d) {
  pending.time = ts;
  pending.pulses = p;
  pending.interval = d;
}

// As in the reports, only a rate below zero is "NaN"; every other one is
// printed and counted.
void out_dr(float dr) {
  const bool has_rate = !(dr < 0);
  if (has_rate) ++ncheckedRowCount;
  if (active.row == nullptr) return;
  pending.has_rate = has_rate ? 1 : 0;
  pending.usv_h = has_rate ? dr : -1.0F;
  pending.cds = cds_in_force;
  pending.usv_h_sigma = has_rate ? fRowSigma : -1.0F;
  active.row(active_user, &pending);
}

}  // namespace

void record_anomaly(const klreport_anomaly& anomaly) {
  if (active.anomaly != nullptr) active.anomaly(active_user, &anomaly);
}

of_s record_writers() {
  return of_s{
      out_sw_version,   out_bad_data,    out_dump_info,   out_dev_fw_version, out_dev_fw_tube, out_dev_type,
      out_dev_ff,       out_dev_sn,      out_dump_date,   out_dump_time,      out_dev_hw_info, out_dev_statc,
      out_dev_cal_tube, out_valid_bytes, out_dr_ov,       out_d_alarm,        out_dr_alarm,    out_oob_pi,
      out_new_pi,       out_ts,          out_cds_changed, out_pulses,         out_dr,
  };
}

void begin_records(const klreport_records* records, void* user, bool row_sigma) {
  active = klreport_records{};
  active_user = user;
  pending = klreport_row{};
  cds_in_force = 0;
  bRowSigma = false;
  fRowSigma = -1.0F;
  if (records == nullptr) return;
  const std::size_t size = records->size < sizeof active ? records->size : sizeof active;
  std::memcpy(&active, records, size);
  active.size = static_cast<std::uint32_t>(size);
  keep_if_inside(active.device, offsetof(klreport_records, device), size);
  keep_if_inside(active.bad_data, offsetof(klreport_records, bad_data), size);
  keep_if_inside(active.valid_bytes, offsetof(klreport_records, valid_bytes), size);
  keep_if_inside(active.row, offsetof(klreport_records, row), size);
  bRowSigma = row_sigma && active.row != nullptr;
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
