// Command line of the klreport tool.
#pragma once

#include <string>

namespace klreport_cli {

enum class mode_E { csv, text, check, json, summary, svg, html };

struct options_s {
  mode_E mode = mode_E::csv;
  std::string input = "-";   // "-" is stdin
  std::string output = "-";  // "-" is stdout
  bool help = false;
  bool version = false;
};

// Parses argv. Returns false with `error` set on a usage error.
bool parse_options(int argc, char** argv, options_s* options, std::string* error);

extern const char kUsage[];

}  // namespace klreport_cli
