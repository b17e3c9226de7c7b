// Helpers for tests of the log records: byte runs, the log part of a
// formatted-text report, and the text lines that report is expected to hold.
#pragma once

#include <klreport/klreport.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/transcript_builder.h"

namespace klreport_test {

using bytes_t = std::vector<std::uint8_t>;

// The runs one after the other.
inline bytes_t cat(std::initializer_list<bytes_t> runs) {
  bytes_t out;
  for (const bytes_t& run : runs) out.insert(out.end(), run.begin(), run.end());
  return out;
}

// `run` written `times` times.
inline bytes_t repeat(const bytes_t& run, std::size_t times) {
  bytes_t out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), run.begin(), run.end());
  return out;
}

// The lines of a report without their CR LF; a last line without one is kept.
inline std::vector<std::string> report_lines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < report.size()) {
    const std::size_t end = report.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(report.substr(at));
      break;
    }
    lines.push_back(report.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The log entries of the formatted-text report of a default transcript of
// firmware `fw` whose log is `log`: every line after "Valid bytes: N",
// the error line included. The version line of firmware from 6.020 on
// announces at least 7 bytes, so a shorter log there would be padded and
// is refused.
inline std::vector<std::string> log_report(const std::string& fw, const bytes_t& log) {
  if (fw_number(fw) >= 6.0195 && log.size() < 7) return {"<a log of this firmware needs at least 7 bytes>"};
  transcript_s t;
  t.fw = fw;
  t.log = log;
  UnmanagedWrap::MyKLNativeWrapper reader;
  const std::vector<std::string> lines = report_lines(reader.ParseReport(t.text(), true));
  const std::string valid = "Valid bytes: " + std::to_string(log.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == valid) return {lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end()};
  }
  std::vector<std::string> missing{"<no line \"" + valid + "\">"};
  missing.insert(missing.end(), lines.begin(), lines.end());
  return missing;
}

// Expected lines of the formatted-text report. `when` is the date and time
// as the report prints them, "dd.mm.yyyy  HH:MM:SS".
inline std::string right(const std::string& s, std::size_t width) {
  return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}
inline std::string pi_line(unsigned seconds) {
  return std::string(22, ' ') + "Protocol interval now " + std::to_string(seconds) + " sec";
}
inline std::string stopped_line() { return std::string(22, ' ') + "Protocol has been stopped"; }
inline std::string event_line(const std::string& what) { return "\t\t      " + what; }
inline std::string overflow_line() { return event_line("dH/dt overflowed"); }
inline std::string dose_alarm_line() { return event_line("H alarm fired"); }
inline std::string rate_alarm_line() { return event_line("dH/dt alarm fired"); }
inline std::string cds_line(unsigned k) { return event_line("CDS changed: " + std::to_string(k)); }
inline std::string ts_line(const std::string& when) { return when + "  New timestamp"; }
inline std::string oob_line(const std::string& when, unsigned seconds) {
  return when + "  OOB protocol interval of " + std::to_string(seconds) + " sec";
}
// `rate` as printed with six decimals, or "NaN".
inline std::string row_line(const std::string& when, unsigned long long pulses, unsigned seconds,
                            const std::string& rate) {
  const std::string head =
      when + "  " + right(std::to_string(pulses), 7) + " pulses in " + right(std::to_string(seconds), 7) + "s";
  return rate == "NaN" ? head + ", dH/dt = NaN" : head + ", dH/dt = " + right(rate, 11) + " uSv/h";
}
inline std::string bad_data_line() { return "Bad data  : "; }
inline std::string error_line(const std::string& message) { return "Error: " + message; }

}  // namespace klreport_test
