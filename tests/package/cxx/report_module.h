#pragma once

#include <string>

// The CSV report of `transcript`, or its formatted-text report when
// `formatted_text` is true.
std::string report_of(const std::string& transcript, bool formatted_text);
