// Device-information lines: a label padded to 11 characters, ": ", the value
// and CR LF. A CSV report carries none of them.
#include "report/writers.h"

namespace klreport {
namespace {

bool csv_report(const run_state& s) { return s.TmpOutReportType == kReportCsv; }

// The format must hold exactly one %s, which value fills. The CSV test comes before the
// formatting, so a CSV run spends nothing on lines it leaves out.
void labelled(run_state& s, const char* format, const char* value) {
  if (csv_report(s)) return;
  add_formatted(s, format, value);
}

}  // namespace

// The version text has no label in front: v is the whole line before CR LF.
void out_sw_version(run_state& s, const char* v) { labelled(s, "%s\r\n", v); }

// The line is the label alone, so kind and value go unused and AddToOutput appends it without
// formatting.
void out_bad_data(run_state& s, BD_E /*c*/, std::uint8_t /*value*/) {
  if (csv_report(s)) return;
  AddToOutput(s, "Bad data  : \r\n");
}

void out_dump_info(run_state& s, const char* i) { labelled(s, "Dump info  : %s\r\n", i); }
void out_dev_fw_version(run_state& s, const char* v) { labelled(s, "Device fw  : %s\r\n", v); }
void out_dev_fw_tube(run_state& s, const char* t) { labelled(s, "Tube in fw : %s\r\n", t); }
void out_dev_type(run_state& s, const char* t) { labelled(s, "Device type: %s\r\n", t); }
void out_dev_ff(run_state& s, const char* f) { labelled(s, "Flags      : %s\r\n", f); }
void out_dev_sn(run_state& s, const char* sn) { labelled(s, "Device S/N : %s\r\n", sn); }
void out_dump_date(run_state& s, const char* d) { labelled(s, "Dump date  : %s\r\n", d); }
void out_dump_time(run_state& s, const char* t) { labelled(s, "Dump time  : %s\r\n", t); }
void out_dev_hw_info(run_state& s, const char* v) { labelled(s, "CPU/HW info: %s\r\n", v); }
void out_dev_statc(run_state& s, const char* v) { labelled(s, "StatC      : %s\r\n", v); }
void out_dev_cal_tube(run_state& s, const char* t) { labelled(s, "Tube in cal: %s\r\n", t); }

// Not routed through labelled, which takes a string: the count is widened to unsigned to match %u,
// so 65535 prints in full.
void out_valid_bytes(run_state& s, std::uint16_t v) {
  if (csv_report(s)) return;
  add_formatted(s, "Valid bytes: %u\r\n", static_cast<unsigned>(v));
}

}  // namespace klreport
