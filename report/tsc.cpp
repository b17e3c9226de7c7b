#include <ctime>

#include "analysis/primitives.h"
#include "report/writers.h"

namespace klreport {

const char* tsc(std::int64_t ts) {
  static char text[kTimeTextCapacity];
  const bool csv = TmpOutReportType == kReportCsv;
  const std::tm* t = gmtime(&ts);
  if (t != nullptr) {
    const char* pattern = csv ? "%d.%m.%Y;%H:%M:%S;" : "%d.%m.%Y  %H:%M:%S ";
    if (std::strftime(text, sizeof text, pattern, t) != 0) return text;
  }
  return csv ? "(ts conversion failed!!);;" : "(ts conversion failed!!)";
}

}  // namespace klreport
