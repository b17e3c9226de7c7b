#include "report/writers.h"

namespace klreport {

of_s report_writers() {
  return of_s{
      out_sw_version,   out_bad_data,    out_dump_info,   out_dev_fw_version, out_dev_fw_tube, out_dev_type,
      out_dev_ff,       out_dev_sn,      out_dump_date,   out_dump_time,      out_dev_hw_info, out_dev_statc,
      out_dev_cal_tube, out_valid_bytes, out_dr_ov,       out_d_alarm,        out_dr_alarm,    out_oob_pi,
      out_new_pi,       out_ts,          out_cds_changed, out_pulses,         out_dr,
  };
}

}  // namespace klreport
