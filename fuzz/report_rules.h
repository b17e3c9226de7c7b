// The rules every report keeps for any transcript (report_rules.cpp).
#pragma once

#include <string>

namespace klreport_fuzz {

// Runs `transcript` through the facade in every report type and through the
// driver, and aborts when a report breaks one of the rules.
void check_report_rules(const std::string& transcript);

}  // namespace klreport_fuzz
