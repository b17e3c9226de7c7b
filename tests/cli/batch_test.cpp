// The batch mode of the command (--out-dir), run as a child process over
// generated trees of transcripts: every report and every line on standard
// error held to what the single-file command writes and says for that file,
// the exit statuses, resuming with --skip-existing, and a batch interrupted
// midway and run again.
#if defined(_WIN32)
#include <gtest/gtest.h>

// These tests start the command as a child process and signal it: POSIX
// calls. scripts/windows runs a batch under Wine instead.
TEST(Batch, NeedsAPosixSystem) { GTEST_SKIP() << "the batch tests start and signal processes: not on Windows"; }
#else
#include <fcntl.h>
#include <gtest/gtest.h>
#include <klreport/klreport.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/transcript_builder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct done_s {
  int status = -1;  // exit status; 128 + N when ended by signal N
  std::string err;
  std::string out;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Starts the command in `dir` with standard output and error going to files
// there, or standard error to `err_fd` when it is given.
// The batch keeps a signal ignored that it was started with ignored, as
// nohup and a shell's background jobs start it. This suite may itself run
// so, so the batch starts with the default actions and no signal blocked,
// SIGHUP left ignored only where a test asks for it.
pid_t start(const fs::path& dir, const std::vector<std::string>& args, int err_fd = -1, bool hup_ignored = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<std::string> argv_text{KLREPORT_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // The paths in the arguments are relative to `dir`.
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGPIPE, SIGHUP}) {
    if (signal_number != SIGHUP || !hup_ignored) sigaddset(&defaults, signal_number);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  fs::current_path(here);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  return pid;
}

done_s finish(const fs::path& dir, pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  done_s d;
  d.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  d.err = read_file(dir / "stderr");
  d.out = read_file(dir / "stdout");
  return d;
}

done_s run(const fs::path& dir, const std::vector<std::string>& args) { return finish(dir, start(dir, args)); }

class scratch_s {
 public:
  scratch_s() {
    char pattern[] = "/tmp/klreport-batch-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~scratch_s() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A transcript of firmware `fw` with `rows` data rows; `seed` varies the
// pulse counts.
std::string good_transcript(const std::string& fw, int rows, int seed) {
  klreport_test::transcript_s t;
  t.fw = fw;
  std::vector<std::uint8_t> log = fw < "6" ? std::vector<std::uint8_t>{0xF1} : std::vector<std::uint8_t>{0xF5, 8};
  // From 7.0 on the clock is set first (20.12.2026 12:00:00), so that the
  // rows come with no warning about it.
  if (fw >= "7") log.insert(log.begin(), {0xF5, 0xED, 0x00, 0x00, 0x12, 0x20, 0x12, 0x26});
  for (int i = 0; i < rows; ++i) {
    const std::vector<std::uint8_t> pulse = klreport_test::pulse_record(0, static_cast<std::uint32_t>(seed * 7 + i));
    log.insert(log.end(), pulse.begin(), pulse.end());
  }
  (fw < "6" ? t.memory5.log : t.log) = log;
  return t.text();
}

// `text` with a checksum digit of its dump line `garbled_line` (0: the
// first) changed.
std::string garbled(const std::string& text, int garbled_line = 0) {
  std::string g = text;
  std::size_t start = g.find("KORVA-LINTE Protokoll\r\n");
  int dump_line = 0;
  for (std::size_t end = 0; start != std::string::npos; start = end + 2) {
    end = g.find("\r\n", start);
    if (end == std::string::npos) break;
    // A dump line, not the header or a blank line.
    if (end - start >= 50 && dump_line++ == garbled_line) {
      g[end - 1] = g[end - 1] == '0' ? '1' : '0';
      return g;
    }
  }
  ADD_FAILURE() << "no dump line " << garbled_line;
  return g;
}

// Names below the tree's root: good ones in nested folders, the broken ones
// of every kind the analyser reports, and a file the system cannot read.
std::map<std::string, std::string> archive_tree() {
  std::map<std::string, std::string> files;
  const char* firmware[] = {"7.09", "6.50", "5.40"};
  for (int i = 0; i < 24; ++i) {
    const std::string folder = "station-" + std::to_string(i % 3) + (i % 2 == 0 ? "/2026-01/" : "/2026-02/deep/");
    files[folder + "readout-" + std::to_string(i) + ".txt"] = good_transcript(firmware[i % 3], 3 + i * 5, i);
  }
  const std::string good = good_transcript("7.09", 40, 99);
  files["broken/cut.txt"] = good.substr(0, good.size() * 3 / 4);
  files["broken/garbled.txt"] = garbled(good);
  files["broken/garbled-late.txt"] = garbled(good, 2);  // after two lines that verified
  files["broken/rows.txt"] = std::string(2486, '\n');
  files["broken/columns.txt"] = "v\r\n" + std::string(130, 'x') + "\r\n";
  files["broken/nul.txt"] = good.substr(0, 200) + '\0' + good.substr(200);
  files["broken/empty.txt"] = "";
  files["not-a-transcript.dat"] = "ignored: no .txt";
  return files;
}

void write_tree(const fs::path& root, const std::map<std::string, std::string>& files) {
  for (const auto& f : files) write_file(root / f.first, f.second);
  // Reading it fails with EIO, for root as for anyone: address 0 is not mapped.
  fs::create_symlink("/proc/self/mem", root / "broken/unreadable.txt");
}

// Also while a batch writes there: a temporary file may vanish under it.
std::set<std::string> files_below(const fs::path& root) {
  std::set<std::string> names;
  std::error_code error;
  const std::size_t prefix = root.string().size() + 1;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory(error)) names.insert(it->path().string().substr(prefix));
  }
  return names;
}

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Any text, over lines too.
const std::string kAny = "[\\s\\S]*";
// The clock warnings of a log (the transcripts here have no timestamp).
const std::string kWarnings = "(klreport: [^\n]*: warning: [^\n]*\n)*";

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The number of "rows: N" in the output of --check.
std::string rows_of(const std::string& check) {
  std::smatch rows;
  return std::regex_search(check, rows, std::regex("\nrows: ([0-9]+)\n")) ? rows[1].str() : "?";
}

std::string total_line(const std::string& err) {
  const std::size_t start = err.rfind('\n', err.size() - 2);
  return err.substr(start == std::string::npos ? 0 : start + 1);
}

struct mode_s {
  const char* option;
  const char* extension;  // of the reports in examples/
  bool salvage;
};

const mode_s kModes[] = {
    {"--csv", ".csv", false},
    {"--text", ".report.txt", false},
    {"--check", ".check.txt", false},
    {"--json", ".jsonl", false},
    {"--summary", ".summary.txt", false},
    {"--svg", ".svg", false},
    {"--html", ".html", false},
    {"--csv", ".csv", true},
    {"--json", ".jsonl", true},
};

std::vector<std::string> with_salvage(std::vector<std::string> args, bool salvage) {
  if (salvage) args.insert(args.begin(), "--salvage");
  return args;
}

// Every report of the batch is what the single-file command writes for its
// transcript, and what the batch says of each file is what that command says,
// after "FILE: ok, N rows" for a whole log.
TEST(Batch, EachReportAndMessageIsTheSingleFileCommands) {
  for (const mode_s& mode : kModes) {
    SCOPED_TRACE(std::string(mode.option) + (mode.salvage ? " --salvage" : ""));
    scratch_s s;
    const auto files = archive_tree();
    write_tree(s.path() / "in", files);
    const done_s batch = run(s.path(), with_salvage({mode.option, "-j3", "--out-dir", "out", "in"}, mode.salvage));
    EXPECT_EQ(batch.status, 2) << batch.err;  // the unreadable file
    EXPECT_EQ(batch.err.find_first_of("\r\033"), std::string::npos) << "a progress line went into a file";

    std::set<std::string> expected_reports{"klreport-index.csv"};
    std::size_t expected_lines = 1;  // the total
    for (const auto& f : files) {
      if (f.first.find(".txt") == std::string::npos) continue;
      const std::string stem = f.first.substr(0, f.first.size() - 4);
      const std::string report = "out/" + stem + mode.extension;
      const done_s single = run(s.path(), with_salvage({mode.option, "-o", "single", "in/" + f.first}, mode.salvage));
      std::string said = single.err;
      if (single.status == 0) {
        const std::string rows = rows_of(run(s.path(), {"--check", "in/" + f.first}).out);
        said = "klreport: in/" + f.first + ": ok, " + rows + " rows\n" + said;
      }
      EXPECT_NE(batch.err.find(said), std::string::npos) << f.first << " said:\n" << said << "batch:\n" << batch.err;
      expected_lines += count_lines(said);
      EXPECT_EQ(read_file(s.path() / report), read_file(s.path() / "single")) << report;
      expected_reports.insert(stem + mode.extension);
    }
    EXPECT_NE(batch.err.find("klreport: in/broken/unreadable.txt: Input/output error\n"), std::string::npos);
    EXPECT_EQ(count_lines(batch.err), expected_lines + 1) << batch.err;
    EXPECT_EQ(files_below(s.path() / "out"), expected_reports);
    EXPECT_PRED2(starts_with, total_line(batch.err),
                 "klreport: 32 files: 24 ok, 6 with errors, 1 not a transcript, 1 unreadable; ");
    // What --salvage kept, and without it, that it would keep something.
    const std::string garbled_late =
        "klreport: in/broken/garbled-late\\.txt:[0-9]+: parse_prot: checksum error: [^\n]*";
    const std::string salvage_said = mode.salvage
                                         ? garbled_late + "; salvaged [1-9][0-9]* rows from the log before this line\n"
                                         : garbled_late + "\n.*\nklreport: hint: --salvage decodes the [1-9]";
    EXPECT_TRUE(std::regex_search(batch.err, std::regex(salvage_said))) << batch.err;
    for (const auto& f : files) EXPECT_EQ(read_file(s.path() / "in" / f.first), f.second) << "an input was written";
  }
}

// Exit statuses and what the batch says, for trees and operands of each kind.
TEST(Batch, ExitStatuses) {
  struct case_s {
    case_s(const char* name_, std::map<std::string, std::string> files_, std::vector<std::string> args_, int status_,
           std::string err_)
        : name(name_), files(std::move(files_)), args(std::move(args_)), status(status_), err(std::move(err_)) {}
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    int status;
    std::string err;  // regex for all of standard error
  };
  const std::string good = good_transcript("7.09", 5, 1);
  const std::string usage = "\nTry 'klreport --help' for more information\\.\n";
  const std::vector<case_s> cases = {
      {"every log whole",
       {{"a/x.txt", good}, {"b/y.txt", good}},
       {"-j1", "-d", "out", "a", "b"},
       0,
       "klreport: a/x\\.txt: ok, 5 rows\n" + kWarnings + "klreport: b/y\\.txt: ok, 5 rows\n" + kWarnings +
           "klreport: 2 files: 2 ok, 0 with errors, 0 unreadable; [0-9.]+ s\n"},
      {"a report with an error",
       {{"a/x.txt", good}, {"a/y.txt", garbled(good)}},
       {"-q", "--out-dir=out", "a"},
       1,
       "klreport: a/y\\.txt:[0-9]+: parse_prot: checksum error.*\nklreport: hint: .*\n"
       "klreport: 2 files: 1 ok, 1 with errors, 0 unreadable; [0-9.]+ s\n"},
      {"a file operand by its path, a directory's files below it",
       {{"a/x.txt", good}, {"b/c/y.txt", good}},
       {"-q", "-d", "out", "./a//x.txt", "b"},
       0,
       "klreport: 2 files: 2 ok, " + kAny},
      {"bad operands go on with the rest",
       {{"a/x.txt", good}, {"empty/x.dat", good}},
       {"-q", "-d", "out", "a", "empty", "missing.txt", "/dev/null", "-"},
       2,
       "klreport: empty: no transcripts \\(\\*\\.txt\\) below this directory\n"
       "klreport: missing\\.txt: No such file or directory\nklreport: /dev/null: not a regular file\n"
       "klreport: -: standard input is not read in a batch; name the files\n"
       "klreport: 5 files: 1 ok, 0 with errors, 4 unreadable; [0-9.]+ s\n"},
      {"a report that cannot be written",
       {{"a/x.txt", good}, {"a/sub/y.txt", good}, {"out/sub", "a file"}},
       {"-q", "-d", "out", "a"},
       2,
       "klreport: out/sub/y\\.csv: Not a directory\nklreport: 2 files: 1 ok, 0 with errors, 0 unreadable, 1 not "
       "written; [0-9.]+ s\n"},
      {"an output directory that is a file",
       {{"a/x.txt", good}, {"out", "a file"}},
       {"-d", "out", "a"},
       2,
       "klreport: out: Not a directory\n"},
      {"two inputs with one report name",
       {{"a/x.txt", good}, {"a/x.log", good}, {"a/y.txt", good}},
       {"--glob", "*.txt", "--glob=*.log", "-d", "out", "a"},
       2,
       "klreport: a/x\\.log and a/x\\.txt would both be reported in out/x\\.csv\n"
       "klreport: nothing converted: give the clashing files other names or convert them apart\n"},
      {"the output directory inside an operand is not walked",
       {{"a/x.txt", good}, {"a/reports/y.report.txt", good}},
       {"-q", "--text", "-d", "a/reports", "a"},
       0,
       "klreport: 1 files: 1 ok, " + kAny},
      {"a file named twice is converted once",
       {{"a/x.txt", good}},
       {"-q", "-d", "out", "a/x.txt", "./a/x.txt"},
       0,
       "klreport: 1 files: 1 ok, " + kAny},
      {"a report name that is another input's",
       {{"a/x.txt", good}, {"a/x.csv", good}},
       {"-q", "-d", "a", "a/x.txt", "a/x.csv"},
       2,
       "klreport: a/x\\.txt and a/x\\.csv would both be reported in a/a/x\\.csv\n" + kAny},
      {"a report that is an input, named as a file operand",
       {{"a/x.txt", good}, {"b/x.report.txt", good}},
       {"-q", "--text", "-d", "b", "a", "b/x.report.txt"},
       2,
       "klreport: b/x\\.report\\.txt: is an input of this batch; it is not overwritten\n" + kAny},
      {"no operands", {}, {"-d", "out"}, 2, "klreport: --out-dir needs transcripts or directories to convert" + usage},
      {"-o and --out-dir",
       {},
       {"-d", "out", "-o", "x", "a"},
       2,
       "klreport: --output and --out-dir: give one of them" + usage},
      {"batch options alone",
       {},
       {"--skip-existing", "a"},
       2,
       "klreport: --jobs, --glob, --skip-existing and --quiet go with --out-dir" + usage},
      {"no jobs", {}, {"-j0", "-d", "out", "a"}, 2, "klreport: the number of jobs must be 1 to 1024, not '0'" + usage},
      {"--jobs without its number",
       {},
       {"-d", "out", "a", "--jobs"},
       2,
       "klreport: option '--jobs' needs a number" + usage},
  };
  for (const case_s& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_s s;
    for (const auto& f : c.files) write_file(s.path() / f.first, f.second);
    const done_s d = run(s.path(), c.args);
    EXPECT_EQ(d.status, c.status) << d.err;
    EXPECT_TRUE(std::regex_match(d.err, std::regex(c.err))) << d.err;
    for (const auto& f : c.files) EXPECT_EQ(read_file(s.path() / f.first), f.second) << "an input was written";
  }
}

// A second run with --skip-existing leaves every report there; one that is
// missing or empty (what a machine's crash may leave) is made again.
TEST(Batch, SkipExistingResumes) {
  scratch_s s;
  const std::string good = good_transcript("7.09", 5, 1);
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) write_file(s.path() / "in" / name, good);
  ASSERT_EQ(run(s.path(), {"-q", "-d", "out", "in"}).status, 0);
  const std::string report = read_file(s.path() / "out/a.csv");
  write_file(s.path() / "out/a.csv", "an earlier report\r\n");
  fs::remove(s.path() / "out/b.csv");
  write_file(s.path() / "out/c.csv", "");

  const done_s d = run(s.path(), {"--skip-existing", "-d", "out", "in"});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(read_file(s.path() / "out/a.csv"), "an earlier report\r\n");
  EXPECT_EQ(read_file(s.path() / "out/b.csv"), report);
  EXPECT_EQ(read_file(s.path() / "out/c.csv"), report);
  EXPECT_NE(d.err.find("klreport: in/a.txt: skipped, out/a.csv is there\n"), std::string::npos) << d.err;
  EXPECT_NE(d.err.find("klreport: in/c.txt: ok, 5 rows\n"), std::string::npos) << d.err;
  EXPECT_PRED2(starts_with, total_line(d.err), "klreport: 4 files: 4 ok, 0 with errors, 0 unreadable; 2 skipped;");

  // Without it every report is made again.
  EXPECT_EQ(run(s.path(), {"-q", "-d", "out", "in"}).status, 0);
  EXPECT_EQ(read_file(s.path() / "out/a.csv"), report);
}

// The rows of the index, each line as it is, by report.
std::map<std::string, std::string> index_lines(const fs::path& out) {
  std::map<std::string, std::string> rows;
  std::istringstream in(read_file(out / "klreport-index.csv"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "input,report,size,mtime,mode,version,result,rows,log_rows,first_time,last_time,serial,message\r");
  while (std::getline(in, line)) {
    const std::size_t comma = line.find(',');
    rows[line.substr(comma + 1, line.find(',', comma + 1) - comma - 1)] = line;
  }
  return rows;
}

// The temporary files below `root`.
std::set<std::string> temporaries_below(const fs::path& root) {
  std::set<std::string> found;
  for (const std::string& name : files_below(root)) {
    if (fs::path(name).filename().string().rfind(".klreport-", 0) == 0) found.insert(name);
  }
  return found;
}

std::string this_host() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string text = host;
  for (char& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  }
  return text;
}

// The process id of a process that has ended.
pid_t ended_process() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A log of 65535 bytes of 0xFF: three event lines a byte, more than a CSV
// report holds.
std::string cut_transcript() {
  klreport_test::transcript_s t;
  t.log.assign(65535, 0xFF);
  return t.text();
}

// What the batch says and leaves for inputs of each kind a batch meets, and
// for a batch run again over what an earlier one left.
TEST(Batch, FaultCases) {
  struct case_s {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> before;                 // an earlier batch over the same files
    std::function<void(const fs::path&)> meanwhile;  // what happens between the two
    std::vector<std::string> args;
    int status;
    std::string err;                            // regex for all of standard error
    std::function<void(const fs::path&)> left;  // checks what is on disk
  };
  const std::string good = good_transcript("7.09", 5, 1);
  const std::string other = good_transcript("7.09", 9, 2);
  const std::string total = "; [0-9.]+ s\n";
  const auto reports = [](std::set<std::string> names) {
    return [names](const fs::path& dir) {
      std::set<std::string> expected = names;
      if (!expected.empty()) expected.insert("klreport-index.csv");
      EXPECT_EQ(files_below(dir / "out"), expected);
    };
  };
  const auto csv_of = [](const std::string& text) {
    return UnmanagedWrap::MyKLNativeWrapper().ParseReport(text, false);
  };
  const std::string host = this_host();
  const std::string dead = std::to_string(ended_process());
  const std::string alive = std::to_string(getpid());
  const std::vector<case_s> cases = {
      {"klreport's own reports are left out of *.txt",
       {{"in/x.txt", good}, {"in/x.report.txt", "r"}, {"in/x.check.txt", "c"}, {"in/x.summary.txt", "s"}},
       {},
       nullptr,
       {"-d", "out", "in"},
       0,
       "klreport: in/x\\.txt: ok, 5 rows\n" + kWarnings + "klreport: 1 files: 1 ok, 0 with errors, 0 unreadable" +
           total,
       reports({"x.csv"})},
      {"--glob takes them",
       {{"in/x.txt", good}, {"in/y.report.txt", good}},
       {},
       nullptr,
       {"-q", "--glob=*.txt", "-d", "out", "in"},
       0,
       "klreport: 2 files: 2 ok, 0 with errors, 0 unreadable" + total,
       reports({"x.csv", "y.report.csv"})},
      {"a cut report",
       {{"in/a.txt", good}, {"in/big.txt", cut_transcript()}},
       {},
       nullptr,
       {"-j1", "-d", "out", "in"},
       1,
       "klreport: in/a\\.txt: ok, 5 rows\n" + kWarnings +
           "klreport: in/big\\.txt: warning: the report was cut at 4194175 characters: it lacks the log from line "
           "[0-9]+ "
           "on; --json and the record interface have no limit\n"
           "klreport: 2 files: 1 ok, 0 with errors, 1 cut, 0 unreadable" +
           total,
       [&](const fs::path& dir) {
         reports({"a.csv", "big.csv"})(dir);
         EXPECT_EQ(read_file(dir / "out/big.csv").size(), 4194175U);
         EXPECT_TRUE(std::regex_match(
             index_lines(dir / "out")["big.csv"],
             std::regex("in/big\\.txt,big\\.csv,[0-9]+,[-0-9T:.]+Z,--csv,[^,]+,cut,0,.*,"
                        "\"?the report was cut at 4194175 characters: it lacks the log from line [0-9]+ on; [^\r]*\r")))
             << index_lines(dir / "out")["big.csv"];
       }},
      {"files that are not transcripts",
       {{"in/a.txt", good}, {"in/b.txt", "date;time\r\n"}, {"in/e.txt", ""}},
       {},
       nullptr,
       {"-q", "-j1", "-d", "out", "in"},
       1,
       "klreport: in/b\\.txt[^\n]*\n(klreport: [^\n]*\n)*klreport: in/e\\.txt[^\n]*\n(klreport: [^\n]*\n)*klreport: 3 "
       "files: 1 ok, 0 with errors, 2 not a transcript, 0 unreadable" +
           total,
       [](const fs::path& dir) {
         const auto rows = index_lines(dir / "out");
         for (const char* r : {"b.csv", "e.csv"})
           EXPECT_NE(rows.at(r).find(",not a transcript,"), std::string::npos) << r;
       }},
      {"a report where another needs a directory, before any work",
       {{"d/a.txt", good}, {"d/a.csv/b.txt", good}},
       {},
       nullptr,
       {"-d", "out", "d"},
       2,
       "klreport: d/a\\.txt would be reported in out/a\\.csv, which the reports below it need as a directory\n"
       "klreport: nothing converted: give the clashing files other names or convert them apart\n",
       [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "out")); }},
      {"a report where the index goes",
       {{"d/klreport-index.txt", good}, {"d/b.txt", good}},
       {},
       nullptr,
       {"-d", "out", "d"},
       2,
       "klreport: d/klreport-index\\.txt would be reported in out/klreport-index\\.csv, the index of the batch\n"
       "klreport: nothing converted: " +
           kAny,
       [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "out")); }},
      {"--skip-existing counts an earlier failure",
       {{"in/a.txt", good}, {"in/b.txt", garbled(good)}},
       {"-q", "-d", "out", "in"},
       nullptr,
       {"--skip-existing", "-j1", "-d", "out", "in"},
       1,
       "klreport: in/a\\.txt: skipped, out/a\\.csv is there\n"
       "klreport: in/b\\.txt: skipped, out/b\\.csv is there \\(error: parse_prot: checksum error: [^)]*\\)\n"
       "klreport: 2 files: 1 ok, 1 with errors, 0 unreadable; 2 skipped" +
           total,
       [&](const fs::path& dir) {
         reports({"a.csv", "b.csv"})(dir);
         EXPECT_TRUE(std::regex_match(index_lines(dir / "out")["b.csv"],
                                      std::regex("in/b\\.txt,b\\.csv,[0-9]+,[^,]+,--csv,[^,]+,error,0,[^\r]*,"
                                                 "\"?parse_prot: checksum error: [^\r]*\r")));
       }},
      {"--skip-existing redoes a report without its row or of another input",
       {{"in/a.txt", good}, {"in/b.txt", good}, {"in/c.txt", good}, {"in/d.txt", good}},
       {"-q", "-d", "out", "in"},
       [&](const fs::path& dir) {
         std::string index = read_file(dir / "out/klreport-index.csv");
         const std::size_t b_row = index.find("in/b.txt");
         index.erase(b_row, index.find("\r\n", b_row) + 2 - b_row);
         write_file(dir / "out/klreport-index.csv", index);  // no row for b.csv
         for (const char* r : {"a", "b", "c", "d"}) write_file(dir / "out" / (std::string(r) + ".csv"), "old");
         write_file(dir / "in/c.txt", other);
         fs::rename(dir / "in/d.txt", dir / "in/d.log");
       },
       {"--skip-existing", "-q", "--glob=*.txt", "--glob=*.log", "-d", "out", "in"},
       0,
       "klreport: 4 files: 4 ok, 0 with errors, 0 unreadable; 1 skipped" + total,
       [&](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "out/a.csv"), "old");  // trusted by its row
         for (const char* r : {"b", "d"})
           EXPECT_EQ(read_file(dir / "out" / (std::string(r) + ".csv")), csv_of(good)) << r;
         EXPECT_EQ(read_file(dir / "out/c.csv"), csv_of(other));
         const auto rows = index_lines(dir / "out");
         EXPECT_EQ(rows.size(), 4U);
         EXPECT_NE(rows.at("d.csv").find("in/d.log,d.csv,"), std::string::npos);
       }},
      {"--skip-existing redoes a report made without the flag",
       {{"in/a.txt", good}},
       {"-q", "-d", "out", "in"},
       [](const fs::path& dir) { write_file(dir / "out/a.csv", "old"); },
       {"--skip-existing", "-q", "--salvage", "-d", "out", "in"},
       0,
       "klreport: 1 files: 1 ok, 0 with errors, 0 unreadable" + total,
       [&](const fs::path& dir) {
         EXPECT_EQ(read_file(dir / "out/a.csv"), csv_of(good));
         EXPECT_NE(index_lines(dir / "out").at("a.csv").find(",--csv --salvage,"), std::string::npos);
       }},
      {"the rows of another mode stay, the superseded ones go",
       {{"in/a.txt", good}},
       {"-q", "--text", "-d", "out", "in"},
       [](const fs::path& dir) {
         ASSERT_EQ(run(dir, {"-q", "-d", "out", "in"}).status, 0);
       },
       {"-q", "-d", "out", "in"},
       0,
       "klreport: 1 files: 1 ok, 0 with errors, 0 unreadable" + total,
       [](const fs::path& dir) {
         const auto rows = index_lines(dir / "out");
         ASSERT_EQ(rows.size(), 2U);
         EXPECT_NE(rows.at("a.report.txt").find(",--text,"), std::string::npos);
         EXPECT_NE(rows.at("a.csv").find(",--csv,"), std::string::npos);
       }},
      {"the walk's problems and index rows in the order of the names, its folders read on many threads",
       {{"in/a/x.txt", good}, {"in/c/y.txt", good}, {"in/d.txt", good}, {"in/e/f/z.txt", good}, {"in/g/w.txt", good}},
       {},
       [](const fs::path& dir) {
         fs::create_directory_symlink("..", dir / "in/a/loop");
         fs::create_symlink("/nonexistent", dir / "in/b.txt");
         fs::create_symlink("/nonexistent", dir / "in/c/gone.txt");
         ASSERT_EQ(mkfifo((dir / "in/e/pipe.txt").c_str(), 0600), 0);
       },
       {"-q", "-j4", "-d", "out", "in"},
       2,
       "klreport: in/a/loop: a symbolic link loop; not followed\n"
       "klreport: in/b\\.txt: No such file or directory\n"
       "klreport: in/c/gone\\.txt: No such file or directory\n"
       "klreport: in/e/pipe\\.txt: not a regular file\n"
       "klreport: 9 files: 5 ok, 0 with errors, 4 unreadable" +
           total,
       [](const fs::path& dir) {
         std::string reports;
         std::istringstream index(read_file(dir / "out/klreport-index.csv"));
         for (std::string line; std::getline(index, line);) reports += line.substr(0, line.find(',')) + " ";
         EXPECT_EQ(reports, "input in/a/x.txt in/c/y.txt in/d.txt in/e/f/z.txt in/g/w.txt ");
       }},
      {"stale temporaries of this host go, others stay",
       {{"in/a.txt", good}, {"in/sub/b.txt", good}},
       {},
       [&](const fs::path& dir) {
         for (const std::string& t :
              {"out/.klreport-" + host + "-" + dead + "-AbC123", "out/sub/.klreport-" + host + "-" + dead + "-xYz789",
               "out/.klreport-" + host + "-" + alive + "-AbC123", "out/.klreport-" + host + "x-" + dead + "-AbC123",
               std::string("out/.klreport-AbC123")}) {
           write_file(dir / t, "part of a report");
         }
       },
       {"-q", "-d", "out", "in"},
       0,
       "klreport: 2 files: 2 ok, " + kAny,
       [&](const fs::path& dir) {
         EXPECT_EQ(temporaries_below(dir / "out"),
                   (std::set<std::string>{".klreport-" + host + "-" + alive + "-AbC123",
                                          ".klreport-" + host + "x-" + dead + "-AbC123", ".klreport-AbC123"}));
       }},
  };
  for (const case_s& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_s s;
    for (const auto& f : c.files) write_file(s.path() / f.first, f.second);
    if (!c.before.empty()) run(s.path(), c.before);
    if (c.meanwhile) c.meanwhile(s.path());
    const done_s d = run(s.path(), c.args);
    EXPECT_EQ(d.status, c.status) << d.err;
    EXPECT_TRUE(std::regex_match(d.err, std::regex(c.err))) << d.err;
    if (c.left) c.left(s.path());
  }
}

std::string read_all(int fd) {
  std::string text;
  char chunk[65536];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// SIGINT midway: the batch stops with it, every report there is whole and no
// temporary file is left; run again with --skip-existing it does the rest.
// Midway for sure: every transcript ends early, so each file's lines on
// standard error are long, and standard error is a pipe that is not read
// until the signal is sent; the batch stalls on it long before its end.
TEST(Batch, InterruptedBatchLeavesWholeReportsAndResumes) {
  scratch_s s;
  constexpr std::size_t kFiles = 1000;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string good = good_transcript("7.09", 20 + static_cast<int>(i % 50), static_cast<int>(i));
    texts.push_back(good.substr(0, good.size() - 100));
    write_file(s.path() / "in" / ("r" + std::to_string(i) + ".txt"), texts.back());
  }
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = start(s.path(), {"-j2", "-d", "out", "in"}, err[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // 50 reports and the batch's index.
  while (files_below(s.path() / "out").size() < 51 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGINT);
  const std::string said = read_all(err[0]);
  const done_s stopped = finish(s.path(), pid);
  ASSERT_EQ(stopped.status, 128 + SIGINT) << total_line(said);

  std::set<std::string> made = files_below(s.path() / "out");
  EXPECT_EQ(made.erase("klreport-index.csv"), 1U);
  ASSERT_GE(made.size(), 50U);
  ASSERT_LT(made.size(), kFiles);
  UnmanagedWrap::MyKLNativeWrapper library;
  for (const std::string& name : made) {
    ASSERT_EQ(name.rfind(".csv"), name.size() - 4) << "a stray file: " << name;
    const std::size_t i = std::stoul(name.substr(1));
    EXPECT_EQ(read_file(s.path() / "out" / name), library.ParseReport(texts[i], false)) << name;
  }
  const std::regex total(
      "klreport: stopped by Interrupt; 1000 files: 0 ok, ([0-9]+) with errors, 0 unreadable, ([0-9]+) not "
      "converted; [0-9.]+ s\n");
  std::smatch counts;
  const std::string stopped_total = total_line(said);
  ASSERT_TRUE(std::regex_match(stopped_total, counts, total)) << stopped_total;
  EXPECT_EQ(std::stoul(counts[1]), made.size());
  EXPECT_EQ(std::stoul(counts[2]), kFiles - made.size());

  const done_s rerun = run(s.path(), {"-q", "--skip-existing", "-d", "out", "in"});
  EXPECT_EQ(rerun.status, 1);
  // Those made before count as what they were: reports with an error.
  EXPECT_PRED2(
      starts_with, total_line(rerun.err),
      "klreport: 1000 files: 0 ok, 1000 with errors, 0 unreadable; " + std::to_string(made.size()) + " skipped;");
  EXPECT_EQ(files_below(s.path() / "out").size(), kFiles + 1);
  for (std::size_t i = 0; i < kFiles; i += 37) {
    EXPECT_EQ(read_file(s.path() / "out" / ("r" + std::to_string(i) + ".csv")), library.ParseReport(texts[i], false));
  }
}

// Reads standard error until the batch closes it, for 60 s at most; false
// when it hangs (it is killed then).
bool read_until_end(int fd, pid_t pid, std::string* text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char chunk[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      close(fd);
      return true;
    }
    text->append(chunk, static_cast<std::size_t>(n));
  }
  kill(pid, SIGKILL);
  close(fd);
  return false;
}

// A batch met midway by a signal, a kill or a FIFO, then run again: what it
// says, and that only whole reports and the index are left. Midway for sure,
// as in InterruptedBatchLeavesWholeReportsAndResumes: standard error is a
// pipe not read until the batch is hit.
TEST(Batch, HitMidwayThenRunAgain) {
  struct case_s {
    const char* name;
    bool hup_ignored;  // as nohup and a shell's background job start it
    std::function<void(const fs::path&, pid_t)> hit;
    int status;
    std::string err;  // regex for the last line of standard error; "": no total line, the batch ended at once
    int rerun_status;
    // A line said before it: found, not matched, as a regex over a third of a
    // megabyte of lines would recurse past the stack.
    std::string line = "";
  };
  const std::string tally = "1001 files: 1 ok, 1000 with errors, ";
  const std::vector<case_s> cases = {
      {"SIGHUP ignored at the start", true, [](const fs::path&, pid_t pid) { kill(pid, SIGHUP); }, 1,
       "klreport: " + tally + "0 unreadable; [0-9.]+ s\n", 1},
      {"a FIFO in place of a file listed", false,
       [](const fs::path& dir, pid_t) {
         fs::remove(dir / "in/z.txt");
         ASSERT_EQ(mkfifo((dir / "in/z.txt").c_str(), 0644), 0);
       },
       2, "klreport: 1001 files: 0 ok, 1000 with errors, 1 unreadable; [0-9.]+ s\n", 2,
       "klreport: in/z.txt: not a regular file\n"},
      {"kill -9 of the batch", false, [](const fs::path&, pid_t pid) { kill(pid, SIGKILL); }, 128 + SIGKILL, "", 1},
      // The second ends the batch at once: no total line, and no temporary
      // file is left even before the rerun.
      {"SIGINT twice", false,
       [](const fs::path&, pid_t pid) {
         // By now the batch waits to write to standard error, so that it
         // cannot end between the two; two sent at once may arrive as one.
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         kill(pid, SIGINT);
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         kill(pid, SIGINT);
       },
       128 + SIGINT, "", 1},
  };
  UnmanagedWrap::MyKLNativeWrapper library;
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) {
    const std::string good = good_transcript("7.09", 20 + i % 50, i);
    texts.push_back(good.substr(0, good.size() - 100));  // each file says two long lines
  }
  texts.push_back(good_transcript("7.09", 5, 1));  // z.txt, the last
  for (const case_s& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_s s;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      write_file(s.path() / "in" / (i < 1000 ? "r" + std::to_string(i) + ".txt" : "z.txt"), texts[i]);
    }
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    if (c.hup_ignored) signal(SIGHUP, SIG_IGN);
    const pid_t pid = start(s.path(), {"-j2", "-d", "out", "in"}, err[1], c.hup_ignored);
    if (c.hup_ignored) signal(SIGHUP, SIG_DFL);
    close(err[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 50 reports and the batch's index.
    while (files_below(s.path() / "out").size() < 51 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.hit(s.path(), pid);
    std::string said;
    EXPECT_TRUE(read_until_end(err[0], pid, &said)) << "the batch hangs";
    const done_s hit = finish(s.path(), pid);
    EXPECT_EQ(hit.status, c.status) << total_line(said);
    const std::size_t last = said.size() < 2 ? 0 : said.rfind('\n', said.size() - 2) + 1;
    if (c.err.empty()) {
      EXPECT_EQ(said.find(" files: "), std::string::npos) << said.substr(last);
    } else {
      EXPECT_TRUE(std::regex_match(said.substr(last), std::regex(c.err)))
          << said.substr(said.size() - std::min<std::size_t>(said.size(), 2000));
    }
    EXPECT_NE(said.find(c.line), std::string::npos) << c.line;
    if (c.status != 128 + SIGKILL) {
      EXPECT_EQ(temporaries_below(s.path() / "out"), std::set<std::string>{});
    }

    const done_s rerun = run(s.path(), {"-q", "--skip-existing", "-d", "out", "in"});
    EXPECT_EQ(rerun.status, c.rerun_status) << rerun.err;
    EXPECT_EQ(temporaries_below(s.path() / "out"), std::set<std::string>{});
    std::set<std::string> expected{"klreport-index.csv"};
    for (int i = 0; i < 1000; ++i) expected.insert("r" + std::to_string(i) + ".csv");
    if (c.rerun_status != 2) expected.insert("z.csv");
    EXPECT_EQ(files_below(s.path() / "out"), expected);
    EXPECT_EQ(index_lines(s.path() / "out").size(), expected.size() - 1 + (c.rerun_status == 2 ? 1 : 0));
    for (std::size_t i = 0; i < 1000; ++i) {
      const std::string report = read_file(s.path() / "out" / ("r" + std::to_string(i) + ".csv"));
      if (report != library.ParseReport(texts[i], false)) ADD_FAILURE() << "r" << i << ".csv is not whole";
    }
  }
}

// On a terminal the batch shows its progress in a line redrawn in place,
// which it removes before the total.
TEST(Batch, ProgressLineOnATerminal) {
  scratch_s s;
  for (int i = 0; i < 20; ++i)
    write_file(s.path() / "in" / (std::to_string(i) + ".txt"), good_transcript("7.09", 5, i));
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const pid_t pid = start(s.path(), {"-q", "-d", "out", "in"}, terminal);
  close(terminal);
  std::string screen;
  char chunk[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20000) <= 0) break;
    const ssize_t n = read(master, chunk, sizeof chunk);
    if (n <= 0) break;  // EIO once the command has closed the terminal
    screen.append(chunk, static_cast<std::size_t>(n));
  }
  close(master);
  EXPECT_EQ(finish(s.path(), pid).status, 0);
  EXPECT_TRUE(std::regex_search(screen, std::regex("\r\033\\[Kklreport: [0-9]+ of 20 files")));
  EXPECT_TRUE(std::regex_search(screen, std::regex("\r\033\\[Kklreport: 20 files: 20 ok, [^\r]*\r?\n$"))) << screen;
}

}  // namespace
#endif
