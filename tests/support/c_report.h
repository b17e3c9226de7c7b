// A report run of the C interface for tests: the delivered text collected,
// the code and the full result kept.
#pragma once

#include <klreport/klreport_c.h>

#include <cstdint>
#include <string>

namespace klreport_test {

struct c_report_s {
  std::int32_t code;
  std::string text;
  klreport_result result;
};

inline c_report_s c_report(const std::string& transcript, std::int32_t format, std::uint32_t flags) {
  c_report_s run{};
  run.result.size = sizeof run.result;
  run.code = klreport_report(
      transcript.data(), transcript.size(), format, flags,
      [](void* user, const char* text, std::size_t length) { static_cast<std::string*>(user)->append(text, length); },
      &run.text, &run.result);
  return run;
}

}  // namespace klreport_test
