// The writer table: the one seam between the analyser and its output.
//
// The analyser never formats report text itself: it reports every item through
// one slot of `of_s`. The CSV and text writers fill the report buffer; other
// writer sets hand the items on as they are.
#pragma once

#include <cstdint>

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
// since 1970-01-01 00:00:00 UTC, intervals unsigned seconds.
struct of_s {
  void (*out_sw_version)(const char* v);
  void (*out_bad_data)(BD_E c, std::uint8_t s);
  void (*out_dump_info)(const char* i);
  void (*out_dev_fw_version)(const char* v);
  void (*out_dev_fw_tube)(const char* t);
  void (*out_dev_type)(const char* t);
  void (*out_dev_ff)(const char* f);
  void (*out_dev_sn)(const char* sn);
  void (*out_dump_date)(const char* d);
  void (*out_dump_time)(const char* t);
  void (*out_dev_hw_info)(const char* v);
  void (*out_dev_statc)(const char* v);
  void (*out_dev_cal_tube)(const char* t);
  void (*out_valid_bytes)(std::uint16_t v);
  void (*out_dr_ov)();
  void (*out_d_alarm)();
  void (*out_dr_alarm)();
  void (*out_oob_pi)(std::int64_t ts, std::uint32_t d);
  void (*out_new_pi)(std::uint32_t d);
  void (*out_ts)(std::int64_t ts);
  void (*out_cds_changed)(std::uint8_t cds);
  void (*out_pulses)(std::int64_t ts, std::uint64_t p, std::uint32_t d);
  void (*out_dr)(float dr);
};

// The table of the library's own writers, in slot order.
of_s report_writers();

}  // namespace klreport
