#include "cli/options.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace klreport_cli {
namespace {

// getopt_long values of the options without a short form: kModeBase + row
// of kModes for the modes, then --salvage. All lie above every character, so
// that a refusal's optopt tells them from a short option.
constexpr int kModeBase = 256;
constexpr int kSalvage = kModeBase + static_cast<int>(kModeCount);

bool is_mode(int code) { return code >= kModeBase && code < kSalvage; }

struct fixed_option_s {
  option spec;
  const char* forms;  // as --help shows them
  const char* help;
};

const fixed_option_s kFixedOptions[] = {
    {{"salvage", no_argument, nullptr, kSalvage},
     "    --salvage",
     "decode a garbled log dump up to its last verified line"},
    {{"output", required_argument, nullptr, 'o'}, "-o, --output=FILE", "write to FILE, not to standard output"},
    {{"help", no_argument, nullptr, 'h'}, "-h, --help", "show this help and exit"},
    {{"version", no_argument, nullptr, 'V'}, "-V, --version", "show the version and exit"},
};

std::vector<option> long_options() {
  std::vector<option> all;
  for (std::size_t i = 0; i < kModeCount; ++i) {
    all.push_back({kModes[i].name, no_argument, nullptr, kModeBase + static_cast<int>(i)});
  }
  for (const fixed_option_s& f : kFixedOptions) all.push_back(f.spec);
  all.push_back({nullptr, 0, nullptr, 0});
  return all;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The long options that `arg` ("--name" or "--name=value") abbreviates.
std::vector<std::string> long_matches(const std::vector<option>& options, const std::string& arg) {
  const std::string name = arg.substr(2, arg.find('=') - 2);
  std::vector<std::string> matches;
  for (const option& o : options) {
    if (o.name != nullptr && std::strncmp(o.name, name.c_str(), name.size()) == 0) {
      matches.push_back(std::string("--") + o.name);
    }
  }
  return matches;
}

// What getopt_long refused ('?' or ':'), said in one line. `last` is the
// argument it had taken last, which is the refused one for a long option.
std::string refusal(int code, const std::vector<option>& options, const std::string& last) {
  const bool is_long = last.rfind("--", 0) == 0;
  if (code == ':') return "option " + quoted(is_long ? last.substr(0, last.find('=')) : "-o") + " needs a file name";
  // An unknown short option is the only refusal with a character of its own.
  const bool short_refused = optopt != 0 && optopt < kModeBase && optopt != 'h' && optopt != 'V';
  if (short_refused || !is_long) return "unknown option " + quoted(std::string("-") + static_cast<char>(optopt));
  const std::string name = last.substr(0, last.find('='));
  const std::vector<std::string> matches = long_matches(options, last);
  if (matches.size() == 1) return "option " + quoted(matches[0]) + " takes no argument";
  if (matches.empty()) return "unknown option " + quoted(name);
  std::string list;
  for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
  return "option " + quoted(name) + " is ambiguous: " + list;
}

}  // namespace

bool parse_options(int argc, char** argv, options_s* options, std::string* error) {
  const std::vector<option> all = long_options();
  const mode_s* chosen = nullptr;
  opterr = 0;
  optind = 1;
  int code = 0;
  while ((code = getopt_long(argc, argv, ":o:hV", all.data(), nullptr)) != -1) {
    if (is_mode(code)) {
      const mode_s* mode = &kModes[code - kModeBase];
      if (chosen != nullptr && chosen != mode) {
        *error = std::string("--") + chosen->name + " and --" + mode->name + ": give one report mode at most";
        return false;
      }
      chosen = mode;
    } else if (code == kSalvage) {
      options->salvage = true;
    } else if (code == 'o') {
      if (*optarg == '\0') {
        *error = "the output file name is empty";
        return false;
      }
      options->output = optarg;
    } else if (code == 'h') {
      options->help = true;
    } else if (code == 'V') {
      options->version = true;
    } else {
      *error = refusal(code, all, argv[optind - 1]);
      return false;
    }
  }
  if (chosen != nullptr) options->mode = chosen;
  if (optind < argc) options->input = argv[optind++];
  if (optind < argc) {
    *error = "only one transcript may be given, " + quoted(argv[optind]) + " is a second";
    return false;
  }
  return true;
}

std::string usage_text() {
  std::string text =
      "Usage: klreport [OPTION]... [FILE]\n"
      "Turn the readout transcript of a Geiger-Mueller counter into a report.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "\n"
      "Report modes (one at most):\n";
  char line[256];
  for (const mode_s& m : kModes) {
    std::snprintf(line, sizeof line, "      --%-16s %s\n", m.name, m.help);
    text += line;
  }
  text += "\nOptions:\n";
  for (const fixed_option_s& f : kFixedOptions) {
    std::snprintf(line, sizeof line, "  %-22s %s\n", f.forms, f.help);
    text += line;
  }
  text +=
      "\n"
      "Exit status:\n"
      "  0  the whole log was decoded\n"
      "  1  the report ends in an error line or is an overflow message\n"
      "  2  a usage or I/O error\n";
  return text;
}

}  // namespace klreport_cli
