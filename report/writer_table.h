// The writer table: the one seam between the analyser and its output.
//
// The analyser never formats report text itself: it reports every item through
// one slot of `of_s`. The CSV and text writers fill the report buffer; other
// writer sets hand the items on as they are.
#pragma once

#include <cstdint>

#include "report/run_state.h"

namespace klreport {

// Bad-data kinds raised through out_bad_data.
enum BD_E : std::int32_t {
  BD_SN = 1,
  BD_TIME = 2,
  BD_DATE = 3,
  BD_TUBE = 4,
  BD_TYPE = 5,
  BD_FF = 6,
  BD_FF_BYTE1 = 7,
  BD_FF_BYTE2 = 8,
};

// The writer table: 23 slots in this fixed order. Times are signed seconds
// since 1970-01-01 00:00:00 UTC, intervals unsigned seconds. Every slot is
// handed the state of the run it writes for.
struct of_s {
  void (*out_sw_version)(run_state& s, const char* v);
  void (*out_bad_data)(run_state& st, BD_E c, std::uint8_t s);
  void (*out_dump_info)(run_state& s, const char* i);
  void (*out_dev_fw_version)(run_state& s, const char* v);
  void (*out_dev_fw_tube)(run_state& s, const char* t);
  void (*out_dev_type)(run_state& s, const char* t);
  void (*out_dev_ff)(run_state& s, const char* f);
  void (*out_dev_sn)(run_state& s, const char* sn);
  void (*out_dump_date)(run_state& s, const char* d);
  void (*out_dump_time)(run_state& s, const char* t);
  void (*out_dev_hw_info)(run_state& s, const char* v);
  void (*out_dev_statc)(run_state& s, const char* v);
  void (*out_dev_cal_tube)(run_state& s, const char* t);
  void (*out_valid_bytes)(run_state& s, std::uint16_t v);
  void (*out_dr_ov)(run_state& s);
  void (*out_d_alarm)(run_state& s);
  void (*out_dr_alarm)(run_state& s);
  void (*out_oob_pi)(run_state& s, std::int64_t ts, std::uint32_t d);
  void (*out_new_pi)(run_state& s, std::uint32_t d);
  void (*out_ts)(run_state& s, std::int64_t ts);
  void (*out_cds_changed)(run_state& s, std::uint8_t cds);
  void (*out_pulses)(run_state& s, std::int64_t ts, std::uint64_t p, std::uint32_t d);
  void (*out_dr)(run_state& s, float dr);
};

// The table of the library's own writers, in slot order.
of_s report_writers();

}  // namespace klreport
