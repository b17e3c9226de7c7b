// Device-information lines: a label padded to 11 characters, ": ", the value
// and CR LF. A CSV report carries none of them.
#include "report/writers.h"

namespace klreport {
namespace {

bool csv_report() { return TmpOutReportType == kReportCsv; }

void labelled(const char* format, const char* value) {
  if (csv_report()) return;
  add_formatted(format, value);
}

}  // namespace

void out_sw_version(const char* v) { labelled("%s\r\n", v); }

void out_bad_data(BD_E /*c*/, std::uint8_t /*s*/) {
  if (csv_report()) return;
  AddToOutput("Bad data  : \r\n");
}

void out_dump_info(const char* i) { labelled("Dump info  : %s\r\n", i); }
void out_dev_fw_version(const char* v) { labelled("Device fw  : %s\r\n", v); }
void out_dev_fw_tube(const char* t) { labelled("Tube in fw : %s\r\n", t); }
void out_dev_type(const char* t) { labelled("Device type: %s\r\n", t); }
void out_dev_ff(const char* f) { labelled("Flags      : %s\r\n", f); }
void out_dev_sn(const char* sn) { labelled("Device S/N : %s\r\n", sn); }
void out_dump_date(const char* d) { labelled("Dump date  : %s\r\n", d); }
void out_dump_time(const char* t) { labelled("Dump time  : %s\r\n", t); }
void out_dev_hw_info(const char* v) { labelled("CPU/HW info: %s\r\n", v); }
void out_dev_statc(const char* v) { labelled("StatC      : %s\r\n", v); }
void out_dev_cal_tube(const char* t) { labelled("Tube in cal: %s\r\n", t); }

void out_valid_bytes(std::uint16_t v) {
  if (csv_report()) return;
  add_formatted("Valid bytes: %u\r\n", static_cast<unsigned>(v));
}

}  // namespace klreport
