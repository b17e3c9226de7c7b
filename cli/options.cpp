#include "cli/options.h"

#include <cstring>

namespace klreport_cli {

const char kUsage[] =
    "usage: klreport [--csv | --text | --check | --json | --summary | --svg | --html] [-o FILE] [FILE | -]\n"
    "\n"
    "Turns the readout transcript of a Geiger-Mueller counter into a report.\n"
    "\n"
    "  --csv        CSV report, one row per logging interval and event (default)\n"
    "  --text       formatted-text report with the device information\n"
    "  --check      pre-check: prints result, data rows and logging interval\n"
    "  --json       JSON Lines: the device, every row and event, the result\n"
    "  --summary    a short summary: times, rows, dose rates, dose, events\n"
    "  --svg        SVG plot of the dose rate over time\n"
    "  --html       one self-contained HTML page: device, summary, plot, events, rows\n"
    "  -o FILE      write to FILE instead of standard output\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "FILE is the transcript; without FILE, or with -, it is read from standard input.\n"
    "Exit status: 0 complete report, 1 the report ends in an error line or an\n"
    "overflow message, 2 usage or I/O error.\n";

bool parse_options(int argc, char** argv, options_s* options, std::string* error) {
  bool have_input = false;
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!only_files && std::strcmp(arg, "--") == 0) {
      only_files = true;
    } else if (!only_files && std::strcmp(arg, "--csv") == 0) {
      options->mode = mode_E::csv;
    } else if (!only_files && std::strcmp(arg, "--text") == 0) {
      options->mode = mode_E::text;
    } else if (!only_files && std::strcmp(arg, "--check") == 0) {
      options->mode = mode_E::check;
    } else if (!only_files && std::strcmp(arg, "--svg") == 0) {
      options->mode = mode_E::svg;
    } else if (!only_files && std::strcmp(arg, "--html") == 0) {
      options->mode = mode_E::html;
    } else if (!only_files && std::strcmp(arg, "--json") == 0) {
      options->mode = mode_E::json;
    } else if (!only_files && std::strcmp(arg, "--summary") == 0) {
      options->mode = mode_E::summary;
    } else if (!only_files && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
      options->help = true;
    } else if (!only_files && std::strcmp(arg, "--version") == 0) {
      options->version = true;
    } else if (!only_files && std::strcmp(arg, "-o") == 0) {
      if (++i == argc) {
        *error = "option -o needs a file name";
        return false;
      }
      options->output = argv[i];
    } else if (!only_files && arg[0] == '-' && arg[1] != '\0') {
      *error = std::string("unknown option ") + arg;
      return false;
    } else if (have_input) {
      *error = std::string("only one transcript may be given: ") + arg;
      return false;
    } else {
      options->input = arg;
      have_input = true;
    }
  }
  return true;
}

}  // namespace klreport_cli
