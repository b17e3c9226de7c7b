#include "cli/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace klreport_cli {
namespace {

// getopt_long values of the mode options: kModeBase + row of kModes; of the
// options with no short form: kLongOnlyBase and up.
constexpr int kModeBase = 256;
constexpr int kLongOnlyBase = 512;
constexpr int kSalvage = kLongOnlyBase;
constexpr int kSkipExisting = kLongOnlyBase + 1;
constexpr int kGlob = kLongOnlyBase + 2;
constexpr unsigned kMostJobs = 1024;

struct fixed_option_s {
  option entry;          // its getopt_long entry
  const char* forms;     // as --help shows them
  const char* argument;  // what a missing argument is called in the message
  const char* help;
  bool batch;  // goes with --out-dir
};

const fixed_option_s kFixedOptions[] = {
    {{"salvage", no_argument, nullptr, kSalvage},
     "--salvage",
     nullptr,
     "decode a garbled log dump up to its last verified line",
     false},
    {{"output", required_argument, nullptr, 'o'},
     "-o, --output=FILE",
     "a file name",
     "write to FILE, not to standard output",
     false},
    {{"help", no_argument, nullptr, 'h'}, "-h, --help", nullptr, "show this help and exit", false},
    {{"version", no_argument, nullptr, 'V'}, "-V, --version", nullptr, "show the version and exit", false},
    {{"out-dir", required_argument, nullptr, 'd'},
     "-d, --out-dir=DIR",
     "a directory name",
     "write one report per transcript into DIR",
     true},
    {{"jobs", required_argument, nullptr, 'j'},
     "-j, --jobs=N",
     "a number",
     "run N worker processes (default: one per core)",
     true},
    {{"glob", required_argument, nullptr, kGlob},
     "--glob=PATTERN",
     "a pattern",
     "in directories, take the files matching PATTERN, not *.txt",
     true},
    {{"skip-existing", no_argument, nullptr, kSkipExisting},
     "--skip-existing",
     nullptr,
     "leave the reports that are there already (resume)",
     true},
    {{"quiet", no_argument, nullptr, 'q'}, "-q, --quiet", nullptr, "print only the errors and the total", true},
};

std::vector<option> long_options() {
  std::vector<option> all;
  for (std::size_t i = 0; i < kModeCount; ++i) {
    all.push_back({kModes[i].name, no_argument, nullptr, kModeBase + static_cast<int>(i)});
  }
  for (const fixed_option_s& f : kFixedOptions) all.push_back(f.entry);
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

const fixed_option_s* fixed_option(int value) {
  for (const fixed_option_s& f : kFixedOptions) {
    if (f.entry.val == value) return &f;
  }
  return nullptr;
}

const fixed_option_s* fixed_option(const std::string& long_name) {
  for (const fixed_option_s& f : kFixedOptions) {
    if (long_name == f.entry.name) return &f;
  }
  return nullptr;
}

// A missing argument: of the long option `last` names, or of the short
// option getopt_long names in optopt.
std::string missing_argument(const std::vector<option>& options, const std::string& last) {
  const bool is_long = last.rfind("--", 0) == 0;
  const std::vector<std::string> matches = is_long ? long_matches(options, last) : std::vector<std::string>{};
  const fixed_option_s* f =
      is_long ? (matches.size() == 1 ? fixed_option(matches[0].substr(2)) : nullptr) : fixed_option(optopt);
  const std::string name = is_long ? last.substr(0, last.find('=')) : std::string("-") + static_cast<char>(optopt);
  return "option " + quoted(name) + " needs " + (f != nullptr ? f->argument : "an argument");
}

// What getopt_long refused ('?' or ':'), said in one line. `last` is the
// argument it had taken last, which is the refused one for a long option.
std::string refusal(int code, const std::vector<option>& options, const std::string& last) {
  const bool is_long = last.rfind("--", 0) == 0;
  if (code == ':') return missing_argument(options, last);
  // An unknown short option is the only refusal with a character of its own;
  // a long option given an argument it does not take leaves its own value.
  const fixed_option_s* given = fixed_option(optopt);
  const bool short_refused = optopt != 0 && optopt < kModeBase && (given == nullptr || given->entry.has_arg);
  if (short_refused || !is_long) return "unknown option " + quoted(std::string("-") + static_cast<char>(optopt));
  const std::string name = last.substr(0, last.find('='));
  const std::vector<std::string> matches = long_matches(options, last);
  if (matches.size() == 1) return "option " + quoted(matches[0]) + " takes no argument";
  if (matches.empty()) return "unknown option " + quoted(name);
  std::string list;
  for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
  return "option " + quoted(name) + " is ambiguous: " + list;
}

bool parse_jobs(const char* text, unsigned* jobs, std::string* error) {
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (*text < '1' || *text > '9' || *end != '\0' || errno != 0 || n > kMostJobs) {
    *error = "the number of jobs must be 1 to " + std::to_string(kMostJobs) + ", not " + quoted(text);
    return false;
  }
  *jobs = static_cast<unsigned>(n);
  return true;
}

bool take_name(const char* what, const char* text, std::string* to, std::string* error) {
  if (*text == '\0') {
    *error = std::string("the ") + what + " is empty";
    return false;
  }
  *to = text;
  return true;
}

// One option other than a mode; false with `error` set on a usage error.
bool take_option(int code, const std::vector<option>& all, char** argv, options_s* options, std::string* error) {
  switch (code) {
    case 'o': return take_name("output file name", optarg, &options->output, error);
    case 'd': {
      if (!take_name("output directory name", optarg, &options->out_dir, error)) return false;
      std::string& dir = options->out_dir;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return true;
    }
    case 'j': return parse_jobs(optarg, &options->jobs, error);
    case kGlob: {
      std::string pattern;
      if (!take_name("pattern", optarg, &pattern, error)) return false;
      options->globs.push_back(pattern);
      return true;
    }
    case kSalvage: return options->salvage = true;
    case kSkipExisting: return options->skip_existing = true;
    case 'q': return options->quiet = true;
    case 'h': return options->help = true;
    case 'V': return options->version = true;
    default: *error = refusal(code, all, argv[optind - 1]); return false;
  }
}

// Options that only a batch takes, and -o, which a batch does not.
bool check_batch_options(const options_s& options, std::string* error) {
  const bool batch = !options.out_dir.empty();
  if (batch && options.output != "-") {
    *error = "--output and --out-dir: give one of them";
  } else if (!batch && (options.jobs != 0 || !options.globs.empty() || options.skip_existing || options.quiet)) {
    *error = "--jobs, --glob, --skip-existing and --quiet go with --out-dir";
  } else if (batch && options.operands.empty()) {
    *error = "--out-dir needs transcripts or directories to convert";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool parse_options(int argc, char** argv, options_s* options, std::string* error) {
  const std::vector<option> all = long_options();
  const mode_s* chosen = nullptr;
  opterr = 0;
  optind = 1;
  int code = 0;
  while ((code = getopt_long(argc, argv, ":o:d:j:qhV", all.data(), nullptr)) != -1) {
    if (code < kModeBase || code >= kLongOnlyBase) {
      if (!take_option(code, all, argv, options, error)) return false;
      continue;
    }
    const mode_s* mode = &kModes[code - kModeBase];
    if (chosen != nullptr && chosen != mode) {
      *error = std::string("--") + chosen->name + " and --" + mode->name + ": give one report mode at most";
      return false;
    }
    chosen = mode;
  }
  if (chosen != nullptr) options->mode = chosen;
  if (!options->out_dir.empty()) {
    options->operands.assign(argv + optind, argv + argc);
    return check_batch_options(*options, error);
  }
  if (optind < argc) options->input = argv[optind++];
  if (optind < argc) {
    *error = "only one transcript may be given, " + quoted(argv[optind]) + " is a second";
    return false;
  }
  return check_batch_options(*options, error);
}

std::string usage_text() {
  std::string text =
      "Usage: klreport [OPTION]... [FILE]\n"
      "  or:  klreport [OPTION]... --out-dir=DIR FILE|DIR...\n"
      "Turn the readout transcript of a Geiger-Mueller counter into a report.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "With --out-dir, convert each FILE and the transcripts below each DIR.\n"
      "\n"
      "Report modes (one at most):\n";
  char line[512];
  for (const mode_s& m : kModes) {
    std::snprintf(line, sizeof line, "      --%-16s %s\n", m.name, m.help);
    text += line;
  }
  const auto add_options = [&text, &line](bool batch) {
    for (const fixed_option_s& f : kFixedOptions) {
      if (f.batch != batch) continue;
      const bool long_only = f.forms[1] == '-';
      std::snprintf(line, sizeof line, "%s%-*s %s\n", long_only ? "      " : "  ", long_only ? 18 : 22, f.forms,
                    f.help);
      text += line;
    }
  };
  text += "\nOptions:\n";
  add_options(false);
  text += "\nBatch conversion (FILE and DIR operands):\n";
  add_options(true);
  text +=
      "\n"
      "Exit status:\n"
      "  0  every log was decoded whole\n"
      "  1  a report ends in an error line or is an overflow message, the input is not a\n"
      "     readout transcript, or a CSV or text report was cut at its limit\n"
      "  2  a usage or I/O error, or a file that could not be read or written\n";
  return text;
}

}  // namespace klreport_cli
