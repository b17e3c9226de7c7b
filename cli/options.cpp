/*
 * Turns the command line into an options_s or a one-line usage error, and writes the help text
 * from the same tables. parse_options first looks for --db, which decides what long options exist,
 * then runs getopt_long, taking the mode rows itself and handing other codes to take_option. What
 * getopt_long refuses is worded by refusal. How options combine is checked after the last one is
 * read, so there their order does not matter. getopt_long works on global state (optind, optarg,
 * optopt), so two parses must not run at once.
 */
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
// Short options are characters, below 256; modes take 256 to 511. The ranges must stay apart,
// since parse_options tells a mode from other options by its value alone.
constexpr int kLongOnlyBase = 512;
constexpr int kSalvage = kLongOnlyBase;
constexpr int kSkipExisting = kLongOnlyBase + 1;
constexpr int kGlob = kLongOnlyBase + 2;
constexpr int kDb = kLongOnlyBase + 3;  // the history's options: kDb and up
constexpr int kDevices = kDb + 1;
constexpr int kTimeline = kDb + 2;
constexpr int kRows = kDb + 3;
constexpr int kSerial = kDb + 4;
constexpr int kFrom = kDb + 5;
constexpr int kTo = kDb + 6;
constexpr int kEvery = kDb + 7;
constexpr int kForget = kDb + 8;
constexpr unsigned kMostJobs = 1024;

// One option that is not a report mode. The table feeds getopt_long, the error messages and
// --help, so a new option needs a row here and a case in take_option.
struct fixed_option_s {
  option entry;          // its getopt_long entry
  const char* forms;     // as --help shows them
  // Null for an option that takes no argument. It completes "option '-j' needs ...", so it carries
  // its own article.
  const char* argument;  // what a missing argument is called in the message
  const char* help;
  bool batch;            // goes with --out-dir
  bool history = false;  // goes with --db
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
     "run N worker threads (default: one per core)",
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
    {{"db", required_argument, nullptr, kDb},
     "--db=DB",
     "a database",
     "import into DB (a SQLite file or a postgresql:// URL)",
     false,
     true},
    {{"devices", no_argument, nullptr, kDevices}, "--devices", nullptr, "list the devices of DB", false, true},
    {{"timeline", no_argument, nullptr, kTimeline},
     "--timeline",
     nullptr,
     "write a device's timeline from DB",
     false,
     true},
    {{"rows", no_argument, nullptr, kRows}, "--rows", nullptr, "the timeline as CSV rows (default)", false, true},
    {{"serial", required_argument, nullptr, kSerial},
     "--serial=SN",
     "a serial number",
     "the device of the timeline",
     false,
     true},
    {{"from", required_argument, nullptr, kFrom},
     "--from=TIME",
     "a time",
     "the timeline from TIME on (ISO 8601, UTC)",
     false,
     true},
    {{"to", required_argument, nullptr, kTo},
     "--to=TIME",
     "a time",
     "the timeline up to, not including, TIME",
     false,
     true},
    {{"every", required_argument, nullptr, kEvery},
     "--every=PERIOD",
     "hour, day or month",
     "one row per hour, day or month",
     false,
     true},
    {{"forget", required_argument, nullptr, kForget},
     "--forget=READOUT",
     "a file or a hash",
     "take READOUT (a transcript or its hash) out of DB again",
     false,
     true},
};

// The history's options count only with --db: without it, their names
// neither resolve an abbreviation nor make one ambiguous.
bool names_db(int argc, char** argv) {
  // Runs before getopt_long, whose table depends on the answer, so --db has to be spelled out
  // here: an abbreviation does not bring in the history's options. What follows a bare "--" is an
  // operand and is not looked at.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 || std::strncmp(argv[i], "--db=", 5) == 0) return true;
  }
  return false;
}

std::vector<option> long_options(bool history) {
  std::vector<option> all;
  for (std::size_t i = 0; i < kModeCount; ++i) {
    // The value carries the row number, which parse_options takes off again: "json" is row 3, so
    // 259.
    all.push_back({kModes[i].name, no_argument, nullptr, kModeBase + static_cast<int>(i)});
  }
  for (const fixed_option_s& f : kFixedOptions) {
    // Without --db, "--t" can only mean --text; with it, --timeline and --to match as well and
    // "--t" is ambiguous.
    if (history || !f.history) all.push_back(f.entry);
  }
  // getopt_long finds the end of the table by this entry of zeros; long_matches skips it by its
  // null name.
  all.push_back({nullptr, 0, nullptr, 0});
  return all;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The long options that `arg` ("--name" or "--name=value") abbreviates.
std::vector<std::string> long_matches(const std::vector<option>& options, const std::string& arg) {
  // The name lies between the dashes and the "=": in "--out-dir=x" that is at 9, which gives 7
  // characters. With no "=", npos - 2 is still beyond the end and substr takes the rest. Callers
  // make sure that `arg` starts with "--".
  const std::string name = arg.substr(2, arg.find('=') - 2);
  std::vector<std::string> matches;
  for (const option& o : options) {
    if (o.name != nullptr && std::strncmp(o.name, name.c_str(), name.size()) == 0) {
      matches.push_back(std::string("--") + o.name);
    }
  }
  return matches;
}

// Finds an option by its getopt_long value; null for a mode or an unknown character.
const fixed_option_s* fixed_option(int value) {
  for (const fixed_option_s& f : kFixedOptions) {
    if (f.entry.val == value) return &f;
  }
  return nullptr;
}

// Finds an option by its full long name, without the dashes; null for a mode.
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
  // An abbreviation is resolved only to find the argument's wording, and the message repeats what
  // was typed: "--gl" gives "option '--gl' needs a pattern".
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
  // "-x" leaves 'x' in optopt, which no row has, so it is a short refusal. "--help=1" leaves 'h',
  // a row without an argument, and goes on to the messages for long options.
  const bool short_refused = optopt != 0 && optopt < kModeBase && (given == nullptr || given->entry.has_arg);
  // optopt is judged before `last`, because getopt_long does not advance optind inside a cluster:
  // in "--quiet -xq" the refused 'x' comes with "--quiet" as `last`.
  if (short_refused || !is_long) return "unknown option " + quoted(std::string("-") + static_cast<char>(optopt));
  const std::string name = last.substr(0, last.find('='));
  const std::vector<std::string> matches = long_matches(options, last);
  // The name resolved to one option, so it was the argument that was refused: "--vers=1" gives
  // "option '--version' takes no argument".
  if (matches.size() == 1) return "option " + quoted(matches[0]) + " takes no argument";
  if (matches.empty()) {
    // Without --db the history's options are missing from `options`, so they are looked up in the
    // full table. Only a full name gets this hint: "--timeline" does, "--time" is an unknown
    // option.
    for (const fixed_option_s& f : kFixedOptions) {
      if (f.history && name == std::string("--") + f.entry.name) return name + " goes with --db";
    }
    return "unknown option " + quoted(name);
  }
  std::string list;
  // The list follows the table, modes first: without --db, "--s" lists --summary, --svg,
  // --salvage, --skip-existing.
  for (const std::string& m : matches) list += (list.empty() ? "" : ", ") + m;
  return "option " + quoted(name) + " is ambiguous: " + list;
}

bool parse_jobs(const char* text, unsigned* jobs, std::string* error) {
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an older error would
  // refuse a good number.
  errno = 0;
  const unsigned long n = std::strtoul(text, &end, 10);
  // The first character must be 1 to 9 because strtoul itself would take blanks, a sign or a
  // leading zero, and turns "-1" into a huge number. *end refuses "4x". The result is at least 1,
  // which leaves 0 to mean that --jobs was not given.
  if (*text < '1' || *text > '9' || *end != '\0' || errno != 0 || n > kMostJobs) {
    *error = "the number of jobs must be 1 to " + std::to_string(kMostJobs) + ", not " + quoted(text);
    return false;
  }
  *jobs = static_cast<unsigned>(n);
  return true;
}

// Refuses an empty argument, as in "--db=", because the later checks read an empty string as an
// option that was not given. `what` names the argument in the message.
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
  // The flag cases return the value of their assignment, which is true, the sign of success.
  switch (code) {
    case 'o': return take_name("output file name", optarg, &options->output, error);
    case 'd': {
      if (!take_name("output directory name", optarg, &options->out_dir, error)) return false;
      // Trailing slashes go, so "out//" becomes "out"; the size test keeps "/" itself.
      std::string& dir = options->out_dir;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      return true;
    }
    case 'j': return parse_jobs(optarg, &options->jobs, error);
    case kGlob: {
      std::string pattern;
      if (!take_name("pattern", optarg, &pattern, error)) return false;
      // Each --glob adds a pattern, while a repeated option that takes a name replaces the earlier
      // one.
      options->globs.push_back(pattern);
      return true;
    }
    case kDb: return take_name("database", optarg, &options->history.db, error);
    case kDevices: return options->history.devices = true;
    case kTimeline: return options->history.timeline = true;
    case kRows: return options->history.rows = true;
    case kSerial: return take_name("serial number", optarg, &options->history.serial, error);
    case kFrom: return take_name("time", optarg, &options->history.from, error);
    case kTo: return take_name("time", optarg, &options->history.to, error);
    case kEvery: return take_name("period", optarg, &options->history.every, error);
    case kForget: return take_name("readout to forget", optarg, &options->history.forget, error);
    case kSalvage: return options->salvage = true;
    case kSkipExisting: return options->skip_existing = true;
    case 'q': return options->quiet = true;
    case 'h': return options->help = true;
    case 'V': return options->version = true;
    // '?' and ':' end up here. optind is already past a refused long option, so the entry before
    // it is the one to name.
    default: *error = refusal(code, all, argv[optind - 1]); return false;
  }
}

// Options that only a batch takes, and -o, which a batch does not.
bool check_batch_options(const options_s& options, std::string* error) {
  // Also run when one transcript is converted: `batch` is then false, and only the test for
  // options that need --out-dir can refuse. An output of "-" counts as no --output.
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

// With --db: one of import (operands), --devices, --timeline, --forget.
bool check_history_options(const options_s& o, std::string* error) {
  const options_s::history_s& h = o.history;
  // Any number of operands is one import and counts once, so two files with --devices make 2 and
  // are refused.
  const int actions = (o.operands.empty() ? 0 : 1) + h.devices + h.timeline + (h.forget.empty() ? 0 : 1);
  const bool timeline_only = h.rows || !h.serial.empty() || !h.from.empty() || !h.to.empty() || !h.every.empty();
  // mode_given comes first, so that a default mode nobody asked for is not refused with --db.
  const bool one_readout = o.mode_given && (o.mode->format == KLREPORT_CSV || o.mode->format == KLREPORT_TEXT ||
                                            o.mode->format == KLREPORT_PRECHECK);
  // The first broken rule gives the message, so the order matters. The --output test comes after
  // exactly one action is known, and operands or a readout to forget then mean an import or a
  // --forget.
  if (one_readout) {
    *error = std::string("--") + o.mode->name +
             " is a report of one readout; with --db, --timeline writes --rows, --json, --summary, --svg or --html";
  } else if (!o.out_dir.empty() || o.jobs != 0 || o.skip_existing) {
    *error = "--out-dir, --jobs and --skip-existing do not go with --db";
  } else if (timeline_only && !h.timeline) {
    *error = "--rows, --serial, --from, --to and --every go with --timeline";
  } else if (actions != 1) {
    *error = "--db needs one of: transcripts or directories to import, --devices, --timeline, --forget";
  } else if (h.rows && o.mode_given) {
    *error = std::string("--rows and --") + o.mode->name + ": give one timeline format at most";
  } else if (o.mode_given && !h.timeline) {
    *error = std::string("--") + o.mode->name + " with --db goes with --timeline";
  } else if (o.output != "-" && o.operands.size() + h.forget.size() != 0) {
    *error = "--output goes with --devices and --timeline";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool parse_options(int argc, char** argv, options_s* options, std::string* error) {
  // The table must outlive the loop, since getopt_long reads it on each call and refusal searches
  // it for its messages.
  const std::vector<option> all = long_options(names_db(argc, argv));
  const mode_s* chosen = nullptr;
  // Silences getopt_long's own messages, so that the one in `error` is the only one.
  opterr = 0;
  // The scan starts after the program's name.
  optind = 1;
  int code = 0;
  // The leading ':' makes getopt_long return ':' for a missing argument and not '?', which is how
  // refusal tells the two apart.
  while ((code = getopt_long(argc, argv, ":o:d:j:qhV", all.data(), nullptr)) != -1) {
    if (code < kModeBase || code >= kLongOnlyBase) {
      if (!take_option(code, all, argv, options, error)) return false;
      continue;
    }
    const mode_s* mode = &kModes[code - kModeBase];
    // Giving the same mode twice is allowed; only two different rows clash.
    if (chosen != nullptr && chosen != mode) {
      *error = std::string("--") + chosen->name + " and --" + mode->name + ": give one report mode at most";
      return false;
    }
    chosen = mode;
  }
  // Without a mode option the pointer is left as it was, and mode_given tells the history's checks
  // that no mode was asked for.
  if (chosen != nullptr) options->mode = chosen;
  options->mode_given = chosen != nullptr;
  // The history comes before the batch, so --db with --out-dir is refused by check_history_options
  // and not run as a batch.
  if (!options->history.db.empty()) {
    options->operands.assign(argv + optind, argv + argc);
    return check_history_options(*options, error);
  }
  if (!options->out_dir.empty()) {
    options->operands.assign(argv + optind, argv + argc);
    return check_batch_options(*options, error);
  }
  // A single conversion takes one operand at most; with none, the input is left as the caller set
  // it.
  if (optind < argc) options->input = argv[optind++];
  if (optind < argc) {
    *error = "only one transcript may be given, " + quoted(argv[optind]) + " is a second";
    return false;
  }
  // out_dir is empty here, so this refuses --jobs, --glob, --skip-existing and --quiet.
  return check_batch_options(*options, error);
}

// Builds --help from the two tables, so a new row shows up by itself. The usage lines and the exit
// statuses are fixed text and have to be kept in step by hand.
std::string usage_text() {
  std::string text =
      "Usage: klreport [OPTION]... [FILE]\n"
      "  or:  klreport [OPTION]... --out-dir=DIR FILE|DIR...\n"
      "Turn the readout transcript of a Geiger-Mueller counter into a report.\n"
      "With no FILE, or when FILE is -, read standard input.\n"
      "With --out-dir, convert each FILE and the transcripts below each DIR; with --db=DB, import them into DB.\n"
      "\n"
      "Report modes (one at most):\n";
  // Shared by the lambdas below; snprintf cuts a longer line at 511 characters, its newline
  // included.
  char line[512];
  for (const mode_s& m : kModes) {
    // The help texts line up after 24 columns and a blank: 8 + 16 here, and in the lambdas 6 + 18
    // for a long option alone or 2 + 22 for one with a short form.
    std::snprintf(line, sizeof line, "      --%-16s %s\n", m.name, m.help);
    text += line;
  }
  const auto add_line = [&text, &line](const fixed_option_s& f) {
    // The second character tells the forms apart: '-' in "--glob=PATTERN", 'o' in "-o,
    // --output=FILE".
    const bool long_only = f.forms[1] == '-';
    std::snprintf(line, sizeof line, "%s%-*s %s\n", long_only ? "      " : "  ", long_only ? 18 : 22, f.forms, f.help);
    text += line;
  };
  const auto add_history_options = [&add_line]() {
    for (const fixed_option_s& f : kFixedOptions) {
      if (f.history) add_line(f);
    }
  };
  const auto add_options = [&text, &line](bool batch) {
    for (const fixed_option_s& f : kFixedOptions) {
      // The history's rows have `batch` false and would otherwise be listed among the plain
      // options.
      if (f.batch != batch || f.history) continue;
      const bool long_only = f.forms[1] == '-';
      std::snprintf(line, sizeof line, "%s%-*s %s\n", long_only ? "      " : "  ", long_only ? 18 : 22, f.forms,
                    f.help);
      text += line;
    }
  };
  text += "\nOptions:\n";
  add_options(false);
  // The history's options go on the batch's section: both take FILE and
  // DIR operands.
  text += "\nBatch conversion (FILE and DIR operands) and the history (--db):\n";
  add_options(true);
  add_history_options();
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
