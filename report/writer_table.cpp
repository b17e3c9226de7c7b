#include "report/writers.h"

namespace klreport {

// Slot by slot by name: twelve slots take a const char*, so a table filled by
// position would take two writers swapped without a word.
of_s report_writers() {
  of_s w{};
  w.out_sw_version = out_sw_version;
  w.out_bad_data = out_bad_data;
  w.out_dump_info = out_dump_info;
  w.out_dev_fw_version = out_dev_fw_version;
  w.out_dev_fw_tube = out_dev_fw_tube;
  w.out_dev_type = out_dev_type;
  w.out_dev_ff = out_dev_ff;
  w.out_dev_sn = out_dev_sn;
  w.out_dump_date = out_dump_date;
  w.out_dump_time = out_dump_time;
  w.out_dev_hw_info = out_dev_hw_info;
  w.out_dev_statc = out_dev_statc;
  w.out_dev_cal_tube = out_dev_cal_tube;
  w.out_valid_bytes = out_valid_bytes;
  w.out_dr_ov = out_dr_ov;
  w.out_d_alarm = out_d_alarm;
  w.out_dr_alarm = out_dr_alarm;
  w.out_oob_pi = out_oob_pi;
  w.out_new_pi = out_new_pi;
  w.out_ts = out_ts;
  w.out_cds_changed = out_cds_changed;
  w.out_pulses = out_pulses;
  w.out_dr = out_dr;
  return w;
}

}  // namespace klreport
