// Log entries: data rows, events and interval changes, as CSV or text lines.
// A data row is assembled from two calls: out_pulses starts the line and the
// out_dr that always follows it adds the dose rate and the line end.
#include "report/decimal.h"
#include "report/writers.h"

namespace klreport {
namespace {

bool csv_report() { return TmpOutReportType == kReportCsv; }

void event(const char* csv, const char* text) { AddToOutput(csv_report() ? csv : text); }

}  // namespace

void out_dr_ov() { event(";;;;;dH/dt overflowed\r\n", "\t\t      dH/dt overflowed\r\n"); }
void out_d_alarm() { event(";;;;;H alarm fired\r\n", "\t\t      H alarm fired\r\n"); }
void out_dr_alarm() { event(";;;;;dH/dt alarm fired\r\n", "\t\t      dH/dt alarm fired\r\n"); }

void out_oob_pi(std::int64_t ts, std::uint32_t d) {
  // The row shows when the out-of-band interval ends, not when it began.
  const char* format = csv_report() ? "%s;;;OOB protocol interval of %u sec\r\n"
                                    : "%s OOB protocol interval of %u sec\r\n";
  add_formatted(format, tsc(ts + d), static_cast<unsigned>(d));
}

void out_new_pi(std::uint32_t d) {
  if (csv_report()) return;
  if (d != 0) {
    add_formatted("                      Protocol interval now %u sec\r\n", static_cast<unsigned>(d));
  } else {
    AddToOutput("                      Protocol has been stopped\r\n");
  }
  ncheckedInterval = static_cast<std::int32_t>(d);
}

void out_ts(std::int64_t ts) {
  add_formatted(csv_report() ? "%s;;;New timestamp\r\n" : "%s New timestamp\r\n", tsc(ts));
}

void out_cds_changed(std::uint8_t cds) {
  add_formatted(csv_report() ? ";;;;;CDS changed: %u\r\n" : "\t\t      CDS changed: %u\r\n",
                static_cast<unsigned>(cds));
}

void out_pulses(std::int64_t ts, std::uint64_t p, std::uint32_t d) {
  add_formatted(csv_report() ? "%s%llu;%u;" : "%s %7llu pulses in %7us", tsc(ts),
                static_cast<unsigned long long>(p), static_cast<unsigned>(d));
}

void out_dr(float dr) {
  if (dr < 0) {
    AddToOutput(csv_report() ? "NaN;\r\n" : ", dH/dt = NaN\r\n");
    return;
  }
  char rate[kDecimalCapacity];
  format_fixed6(rate, dr);
  add_formatted(csv_report() ? "%s;\r\n" : ", dH/dt = %11s uSv/h\r\n", rate);
  ++ncheckedRowCount;
}

}  // namespace klreport
