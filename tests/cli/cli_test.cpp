// The klreport command, run as a child process: one table of cases, each
// with its arguments, input, expected exit status, standard error, standard
// output and the state of the output file afterwards. Every case also checks
// that the input file is untouched, that no stray file is left in the
// directory and that the run stayed within its memory bound.
#if defined(_WIN32)
#include <gtest/gtest.h>

// The cases run the command through /bin/sh, under ulimit, with redirections
// of closed streams and onto /dev/full, symbolic links and posix_spawn: none
// of it is there on Windows. tests/cli/windows_command_check.sh runs
// klreport.exe under Wine instead.
TEST(Cli, CommandCasesNeedAPosixSystem) { GTEST_SKIP() << "a POSIX shell, its limits and devices are not here"; }
#else
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/test_files.h"
#include "support/transcript_builder.h"

extern char** environ;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Whatever the input, the command runs in this much memory: every case runs
// under this limit of its address space, which bounds its resident memory too
// (a sanitizer's shadow memory needs far more).
const std::string kMemoryLimit = kSanitized ? "" : "ulimit -v 24576;";

struct run_s {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

std::vector<std::string> command_line(const std::vector<std::string>& args, const std::string& shell) {
  std::vector<std::string> argv;
  if (!shell.empty()) argv = {"/bin/sh", "-c", shell + " exec \"$0\" \"$@\""};
  argv.push_back(KLREPORT_CLI_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Feeds `input` to the child and drains its standard output and error
// together, so that no pipe fills up.
void exchange(int to_child, int out, int err, const std::string& input, run_s* r) {
  fcntl(to_child, F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_child[2] = {out, err};
  std::string* sinks[2] = {&r->out, &r->err};
  while (to_child >= 0 || from_child[0] >= 0 || from_child[1] >= 0) {
    pollfd fds[3] = {{to_child, POLLOUT, 0}, {from_child[0], POLLIN, 0}, {from_child[1], POLLIN, 0}};
    if (poll(fds, 3, 20000) <= 0) {
      ADD_FAILURE() << "the command hangs";
      break;
    }
    if (to_child >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {  // EPIPE: the command has read all it needs
        close(to_child);
        to_child = -1;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (from_child[k] < 0 || (fds[k + 1].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
      char chunk[65536];
      const ssize_t n = read(from_child[k], chunk, sizeof chunk);
      if (n > 0) {
        sinks[k]->append(chunk, static_cast<std::size_t>(n));
      } else {
        close(from_child[k]);
        from_child[k] = -1;
      }
    }
  }
  for (const int fd : {to_child, from_child[0], from_child[1]}) {
    if (fd >= 0) close(fd);
  }
}

// Runs the command with `args`, after the sh commands `shell` (limits,
// redirections) when there are any.
run_s run_cli(const std::vector<std::string>& args, const std::string& input = "", const std::string& shell = "") {
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> argv_text = command_line(args, shell);
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  // The child gets the default SIGPIPE, which this process ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  run_s r;
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    for (const int fd : {in[1], out[0], err[0]}) close(fd);
    return r;
  }
  exchange(in[1], out[0], err[0], input, &r);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

using klreport_cli_test::read_file;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

using klreport_cli_test::entries;

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

std::string regex_escaped(const std::string& s) {
  std::string out;
  for (const char c : s) {
    if (std::strchr(R"(\^$.|?*+()[]{}-)", c) != nullptr) out += '\\';
    out += c;
  }
  return out;
}

// Markers in the table: the library's report of the case's input, a file
// that must not exist, the text of an output file that was there before.
const std::string kCsv = "<the library's CSV report>";
const std::string kText = "<the library's text report>";
const std::string kSalvagedCsv = "<the library's CSV report, salvaged>";
const std::string kSalvagedText = "<the library's text report, salvaged>";
const std::string kNoFile = "<no file>";
const std::string kOld = "an earlier report\r\n";

void append_text(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

std::string library_report(const std::string& input, const std::string& marker) {
  if (marker == kCsv || marker == kText) return UnmanagedWrap::MyKLNativeWrapper().ParseReport(input, marker == kText);
  if (marker != kSalvagedCsv && marker != kSalvagedText) return marker;
  std::string report;
  klreport_report(input.data(), input.size(), marker == kSalvagedText ? KLREPORT_TEXT : KLREPORT_CSV, KLREPORT_SALVAGE,
                  append_text, &report, nullptr);
  return report;
}

bool is_report(const std::string& marker) {
  return marker == kCsv || marker == kText || marker == kSalvagedCsv || marker == kSalvagedText;
}

// One row of the table. The arguments, the sh commands and the expected
// standard error may name the paths {dir} (a fresh directory), {in} (the
// transcript file in it) and {out} (an output file in it).
struct case_s {
  case_s(std::string name_, std::vector<std::string> args_, int exit_, std::string err_)
      : name(std::move(name_)), args(std::move(args_)), exit_status(exit_), err(std::move(err_)) {}
  case_s& file(const std::string& bytes) { return file_bytes = bytes, *this; }
  case_s& in(const std::string& bytes) { return stdin_bytes = bytes, *this; }
  case_s& sh(const std::string& commands) { return shell = commands, *this; }
  case_s& out(const std::string& expected) { return stdout_expected = expected, *this; }
  case_s& output(const std::string& before_, const std::string& after_) {
    return before = before_, after = after_, *this;
  }

  std::string name;
  std::vector<std::string> args;
  int exit_status;
  std::string err;  // regex for the whole of standard error
  std::string file_bytes = kNoFile;
  std::string stdin_bytes;
  std::string shell;
  std::string stdout_expected;  // regex, or a report marker (kCsv, kText, kSalvagedCsv, kSalvagedText)
  std::string before = kNoFile;
  std::string after = kNoFile;  // bytes, kNoFile or a report marker
};

std::string usage(const std::string& message) {
  return "klreport: " + message + "\nTry 'klreport --help' for more information\\.\n";
}

// A timestamp record of firmware 7.09: 20.12.2026 12:00:00, seconds first.
const std::vector<std::uint8_t> kTimestamp = {0xF5, 0xED, 0x00, 0x00, 0x12, 0x20, 0x12, 0x26};

// The clock set, then 600 s, one row, then 60 s, two rows: firmware 7.09
// with "h", "s", two calibration sets and one dumpline6 line.
klreport_test::transcript_s two_intervals() {
  klreport_test::transcript_s t;
  t.log = kTimestamp;
  t.log.insert(t.log.end(), {0xF5, 8, 0x00, 0x64, 0xF5, 11, 0x00, 0x64, 0x00, 0x1E});
  return t;
}

std::size_t line_of(const std::vector<std::string>& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == line) return i + 1;
  }
  ADD_FAILURE() << "no line " << line;
  return 0;
}

std::vector<std::string> without(std::vector<std::string> lines, std::size_t line, std::size_t count) {
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line - 1),
              lines.begin() + static_cast<std::ptrdiff_t>(line - 1 + count));
  return lines;
}

std::string n(std::size_t v) { return std::to_string(v); }

// The warning of a log without a timestamp before its rows (a regex).
std::string unset_rows(std::size_t count) {
  return "klreport: [^:]*: warning: " + n(count) + (count == 1 ? " row comes" : " rows come") +
         " before the log's first timestamp, first at row 1: " +
         (count == 1 ? "its time counts" : "their times count") + " from 1970-01-01\n";
}

// Standard error of a transcript that ends too early, with the start of its
// hint (a regex).
std::string ended_after(std::size_t line, const std::string& hint) {
  return "klreport: {in}:" + n(line) + ": the transcript ended after line " + n(line) +
         " \\(end of dump reached\\)\nklreport: hint: " + hint + ".*\n";
}

// `text` as UTF-16 with its byte-order mark, as an editor may save it.
std::string utf16(const std::string& text, bool big_endian) {
  std::string wide = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) wide += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return wide;
}

const char kCrHint[] =
    "klreport: hint: the lines end in CR alone, not LF or CR LF; convert them first, e\\.g\\. tr '\\\\r' '\\\\n' .*\n";
const char kColOverflow[] = ": line longer than 122 characters \\(the most a transcript line may have\\)\n";
const std::string kCheckOk = "result: 0\nrows: 3\ninterval: 60\n";

// Each error class at its line, the overflows and the ends of a transcript.
void add_error_classes(std::vector<case_s>* table) {
  const klreport_test::transcript_s ok = two_intervals();
  const std::vector<std::string> lines = ok.lines();
  const std::size_t dump = line_of(lines, "KORVA-LINTE Protokoll") + 1;

  std::vector<std::string> garbled = lines;
  garbled[dump - 1].back() ^= 1;  // the checksum's last digit
  klreport_test::transcript_s old = two_intervals();
  old.fw = "5.40";
  std::vector<std::string> misaddressed = old.lines();
  const std::size_t second = line_of(misaddressed, "0000:56 34 12 FF FF FF FF FF FF FF FF FF FF FF FF FF") + 1;
  misaddressed[second - 1].replace(0, 4, "0020");
  std::vector<std::string> short_header = lines;
  const std::size_t header = line_of(lines, "B8 00 01 00 00");
  short_header[header - 1] = "B8 00 01 00";

  klreport_test::transcript_s long_log = two_intervals();
  long_log.log = kTimestamp;
  long_log.log.insert(long_log.log.end(), {0xF5, 8});
  for (int i = 0; i < 40; ++i) long_log.log.insert(long_log.log.end(), {0x00, 0x64});
  long_log.log.push_back(0xF0);  // byte 90, in the third dump line, lacks its second byte
  std::vector<std::string> bad_version = lines, bad_header = lines;
  bad_version[1] = "Version 7.09CA05";
  bad_header[dump - 2] += " ";

  const std::size_t h = line_of(lines, "h"), s = line_of(lines, "s"), c = line_of(lines, "c");
  const std::vector<std::string> no_h = without(lines, h, 2), no_s = without(lines, s, 2);
  const std::vector<std::string> no_c = without(lines, c, dump - 2 - c), no_dump = without(lines, dump, 1);
  const std::string answer = "the answer to \"";
  std::string cr_only = ok.text();
  cr_only.erase(std::remove(cr_only.begin(), cr_only.end(), '\n'), cr_only.end());
  // Cut inside the dump: the header and half of the first dump line.
  const std::string cut_in_dump =
      klreport_test::join(std::vector<std::string>(lines.begin(), lines.begin() + dump - 1)) +
      lines[dump - 1].substr(0, 30);

  const std::vector<case_s> rows = {
      case_s("checksum error, with -o", {"-o", "{out}", "{in}"}, 1,
             "klreport: {in}:" + n(dump) + ": parse_prot: checksum error: [0-9a-f]{2} vs\\. [0-9a-f]{2}\n" +
                 "klreport: hint: dump line " + n(dump) + " was garbled in transfer: .*; read the log out again\n")
          .file(klreport_test::join(garbled))
          .output(kNoFile, kCsv),
      case_s("dumpline5 address", {"{in}"}, 1,
             "klreport: {in}:" + n(second) + ": parse_prot: inconsistent address at 0x10\nklreport: hint: dump line " +
                 n(second) + " does not carry the address .*\n")
          .file(klreport_test::join(misaddressed))
          .out(kCsv),
      case_s("calibration header item", {"--text", "{in}"}, 1,
             "klreport: {in}:" + n(header) + ": parse_cdh: V4 corrupt\nklreport: hint: item V4 \\(word 5\\) " +
                 "of the calibration header, line " + n(header) + ", is missing or malformed\n")
          .file(klreport_test::join(short_header))
          .out(kText),
      case_s("a log record", {"{in}"}, 1,
             "klreport: {in}:" + n(dump + 2) + ": parse_prot: premature eop \\(no vn, v = F0\\)\n")
          .file(long_log.text())
          .out(kCsv),
      case_s("version line", {"{in}"}, 1,
             "klreport: {in}:2: parse_v: S/N missing\nklreport: hint: line 2, the answer to \"v\", .*\n")
          .file(klreport_test::join(bad_version))
          .out(kCsv),
      case_s("dump header", {"{in}"}, 1,
             "klreport: {in}:" + n(dump - 1) + ": parse_prot: bad header\nklreport: hint: the answer to \"b\" .*\n")
          .file(klreport_test::join(bad_header))
          .out(kCsv),
      case_s("no version answer", {"{in}"}, 1, ended_after(2, "there is no version answer"))
          .file("readout of nothing\r\nv\r\n")
          .out(kCsv),
      case_s("missing \"h\"", {"{in}"}, 1, ended_after(no_h.size(), answer + "h\" \\(hardware information\\)"))
          .file(klreport_test::join(no_h))
          .out(kCsv),
      case_s("missing \"s\"", {"{in}"}, 1, ended_after(no_s.size(), answer + "s\" \\(status\\)"))
          .file(klreport_test::join(no_s))
          .out(kCsv),
      case_s("missing \"c\"", {"{in}"}, 1, ended_after(no_c.size(), answer + "c\" \\(calibration data\\)"))
          .file(klreport_test::join(no_c))
          .out(kCsv),
      case_s("dump ends early", {"--check", "{in}"}, 1,
             ended_after(no_dump.size(), answer + "b\" \\(the log dump\\) is missing or ends early"))
          .file(klreport_test::join(no_dump))
          .out("result: 1\nrows: 0\ninterval: 0\n"),
      case_s("last line without LF", {"{in}"}, 1,
             ended_after(dump - 1, "line " + n(dump) + ", the last, has no line end and is not read"))
          .file(ok.text().substr(0, ok.text().size() - 2))
          .out(kCsv),
      case_s("last line cut inside the dump", {"{in}"}, 1,
             ended_after(dump - 1, answer + "b\" \\(the log dump\\) ends early, in line " + n(dump) +
                                       ", the last, which has no line end: the transcript was cut off; read the log "
                                       "out again"))
          .file(cut_in_dump)
          .out(kCsv),
      case_s("row overflow", {}, 1, "klreport: <stdin>: more than 2485 lines\n")
          .in(std::string(2485, '\n') + "\r")
          .out("ERROR: Input buffer Row overflow\r\n"),
      case_s("column overflow on line 3", {"--check"}, 1, std::string("klreport: <stdin>:3") + kColOverflow)
          .in("v\r\n\r\n" + std::string(123, 'a') + "\r\n")
          .out("result: 3\nrows: 0\ninterval: 0\n"),
      case_s("CR line ends", {"{in}"}, 1, std::string("klreport: {in}:1") + kColOverflow + kCrHint)
          .file(cr_only)
          .out("ERROR: Input buffer Col overflow\r\n"),
      case_s("NUL byte", {}, 0,
             "klreport: <stdin>:" + n(lines.size() + 1) + ": warning: a NUL byte at offset " + n(ok.text().size()) +
                 " ends the transcript; what follows is ignored\n")
          .in(ok.text() + std::string(1, '\0') + std::string(300, 'a') + "\r\n")
          .out(kCsv),
  };
  table->insert(table->end(), rows.begin(), rows.end());
}

std::string library_format(const std::string& input, std::int32_t format) {
  std::string report;
  klreport_report(input.data(), input.size(), format, 0, append_text, &report, nullptr);
  return report;
}

// Inputs that are no readout: said so, not as a transcript that ended early.
// A UTF-16 file and lines ended by CR alone are readouts the library cannot
// read as they are: their hints say how to convert them.
void add_not_transcripts(std::vector<case_s>* table) {
  const std::string ok = two_intervals().text();
  const std::string no_command = "klreport: {in}: not a readout transcript: it has no \"v\" or \"b\" command line\n";
  const std::string from_stdin = replaced(no_command, "{in}", "<stdin>");
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20);
  const std::string utf16_hint = "klreport: hint: the transcript is UTF-16 text \\(it begins with the byte-order mark ";
  const std::vector<case_s> rows = {
      case_s("empty file", {"{in}"}, 1, "klreport: {in}: not a readout transcript: it is empty\n").file("").out(kCsv),
      case_s("empty input, --json", {"--json"}, 1, "klreport: <stdin>: not a readout transcript: it is empty\n")
          .out("\\{\"type\":\"device\".*\n\\{\"type\":\"end\",\"code\":1,.*,\"stop\":\"empty\",\"warnings\":\\[\\],"
               "\"counting\":\\{.*\\}\\}"
               "\n"),
      case_s("blank lines", {"{in}"}, 1, no_command).file("\r\n\r\n").out(kCsv),
      case_s("binary bytes", {"{in}"}, 1,
             "klreport: {in}:3: warning: a NUL byte at offset 8 ends the transcript; what follows is ignored\n" +
                 no_command)
          .file(png)
          .out(kCsv),
      case_s("a CSV report fed back", {"{in}"}, 1, no_command).file(library_format(ok, KLREPORT_CSV)).out(kCsv),
      case_s("a text report fed back, --check", {"--check", "{in}"}, 1, no_command)
          .file(library_format(ok, KLREPORT_TEXT))
          .out("result: 1\nrows: 0\ninterval: 0\n"),
      case_s("a summary fed back", {"{in}"}, 1, no_command).file(library_format(ok, KLREPORT_SUMMARY)).out(kCsv),
      case_s("UTF-16 little-endian", {}, 1,
             "klreport: <stdin>:1: warning: a NUL byte at offset 3 .*\n" + from_stdin + utf16_hint +
                 "FF FE\\), not the detector's 8-bit text; convert it first, e\\.g\\. iconv -f UTF-16 -t "
                 "LATIN1 < in\\.txt > out\\.txt\n")
          .in(utf16(ok, false))
          .out(kCsv),
      case_s("UTF-16 big-endian", {}, 1, ".*\n" + from_stdin + utf16_hint + "FE FF\\).*\n")
          .in(utf16(ok, true))
          .out(kCsv),
      case_s("CR line ends, short", {}, 1, from_stdin + kCrHint).in("v\rVersion 7.09\r").out(kCsv),
  };
  table->insert(table->end(), rows.begin(), rows.end());
}

// The command keeps the transcript where it read it, moving what follows a
// dropped CR down over it: inputs that drop CRs early, late and across the
// pieces a pipe is read in, each given as a file (read whole) and on
// standard input (read in pieces).
void add_kept_in_place(std::vector<case_s>* table) {
  const std::vector<std::string> lines = two_intervals().lines();
  const std::string line123(123, 'a');
  std::string cr_runs, late_cr_run, across_pieces;
  for (const std::string& line : lines) cr_runs += line + "\r\r\r\n";
  for (std::size_t i = 0; i < lines.size(); ++i) late_cr_run += lines[i] + (i + 1 == lines.size() ? "\r\r\n" : "\r\n");
  for (const std::string& line : lines) across_pieces += line + std::string(40000, '\r') + "\n";
  struct input_s {
    const char* name;
    std::string bytes;
    int exit_status;
    std::string err;  // {in}: the input's name
  };
  const std::vector<input_s> inputs = {
      {"CR runs in every line", cr_runs, 0, ""},
      {"a CR run in the last line only", late_cr_run, 0, ""},
      {"CR runs across the pieces of a pipe", across_pieces, 0, ""},
      {"CR runs, then a NUL", cr_runs + std::string(1, '\0') + "v\r\n", 0,
       "klreport: {in}:" + n(lines.size() + 1) + ": warning: a NUL byte at offset " + n(cr_runs.size()) + " .*\n"},
      {"CR runs, then a line too long", std::string(5000, '\r') + "\n" + line123 + "\n", 1,
       std::string("klreport: {in}:2") + kColOverflow},
  };
  for (const input_s& i : inputs) {
    table->push_back(case_s(std::string(i.name) + ", a file", {"{in}"}, i.exit_status, i.err).file(i.bytes).out(kCsv));
    table->push_back(case_s(std::string(i.name) + ", a pipe", {}, i.exit_status, replaced(i.err, "{in}", "<stdin>"))
                         .in(i.bytes)
                         .out(kCsv));
  }
}

// The command reads only what decides the report, and gives the report of
// the whole input: at the limits of the line table, with CRs (dropped, but
// able to overflow a full line) and with more input than memory.
void add_bounded_reading(std::vector<case_s>* table) {
  const std::string line122(122, 'a'), line123(123, 'a');
  // A readout without its version, the lines read up to the end.
  const std::string no_version = "v\nStandard\n";
  // Lines of no readout, read up to the end.
  const std::string no_readout = "klreport: <stdin>: not a readout transcript: it has no \"v\" or \"b\" command line\n";
  // CR runs longer than the command's read chunk, 64 MB in all.
  std::string large;
  for (const std::string& line : two_intervals().lines())
    large += line + std::string(std::size_t{1} << 20, '\r') + "\n";
  large.append(std::size_t{40} << 20, '\r');

  const std::vector<case_s> rows = {
      case_s("122 characters and CR LF", {}, 1, no_readout).in(line122 + "\r\n").out(kCsv),
      case_s("123 characters and LF", {}, 1, std::string("klreport: <stdin>:1") + kColOverflow)
          .in(line123 + "\n")
          .out(kCsv),
      case_s("123 characters and a CR", {}, 1, std::string("klreport: <stdin>:1") + kColOverflow)
          .in(line123 + "\r")
          .out(kCsv),
      case_s("123 characters, no line end", {}, 1, no_readout).in(line123).out(kCsv),
      case_s("122 characters among 200000 CRs", {}, 1, no_readout)
          .in(std::string(100000, '\r') + line122 + std::string(100000, '\r') + "\n")
          .out(kCsv),
      case_s("2485 lines", {}, 1, "klreport: <stdin>:2485: the transcript ended after line 2485 .*\n.*\n")
          .in(no_version + std::string(2483, '\n'))
          .out(kCsv),
      case_s("2485 lines and a NUL", {}, 1,
             "klreport: <stdin>:2486: warning: a NUL byte at offset 2494 .*\n"
             "klreport: <stdin>:2485: the transcript ended after line 2485 .*\n.*\n")
          .in(no_version + std::string(2483, '\n') + std::string(1, '\0') + "more")
          .out(kCsv),
      case_s("endless input", {}, 1, "klreport: <stdin>: more than 2485 lines\n")
          .sh("yes 'y' |")
          .out("ERROR: Input buffer Row overflow\r\n"),
      case_s("64 MB under a 24 MB limit", {"{in}"}, 0, "").file(large).out(kCsv),
  };
  table->insert(table->end(), rows.begin(), rows.end());
  add_kept_in_place(table);
}

// Every form of every option, the usage errors and the report modes.
void add_options(std::vector<case_s>* table) {
  const std::string ok = two_intervals().text();
  const std::string help = "Usage: klreport \\[OPTION\\]\\.\\.\\. \\[FILE\\]\n[^]*Exit status:\n[^]*";
  const std::string version = "klreport [0-9]+\\.[0-9]+\\.[0-9]+\n";
  const std::vector<case_s> rows = {
      case_s("default mode", {"{in}"}, 0, "").file(ok).out(kCsv),
      case_s("--csv", {"--csv", "{in}"}, 0, "").file(ok).out(kCsv),
      case_s("--text", {"--text", "{in}"}, 0, "").file(ok).out(kText),
      case_s("--check", {"--check", "{in}"}, 0, "").file(ok).out(kCheckOk),
      case_s("a mode twice", {"--text", "--text", "{in}"}, 0, "").file(ok).out(kText),
      case_s("an abbreviated mode", {"--te", "{in}"}, 0, "").file(ok).out(kText),
      case_s("options after the file", {"{in}", "--text"}, 0, "").file(ok).out(kText),
      case_s("-", {"-"}, 0, "").in(ok).out(kCsv),
      case_s("no file", {"--text"}, 0, "").in(ok).out(kText),
      case_s("-- before the file", {"--", "{in}"}, 0, "").file(ok).out(kCsv),
      case_s("-o FILE", {"-o", "{out}", "{in}"}, 0, "").file(ok).output(kNoFile, kCsv),
      case_s("-oFILE", {"-o{out}", "--text", "{in}"}, 0, "").file(ok).output(kOld, kText),
      case_s("--output FILE", {"--output", "{out}", "{in}"}, 0, "").file(ok).output(kOld, kCsv),
      case_s("--output=FILE", {"--check", "--output={out}", "{in}"}, 0, "").file(ok).output(kOld, kCheckOk),
      case_s("--outp=FILE", {"--outp={out}", "{in}"}, 0, "").file(ok).output(kNoFile, kCsv),
      case_s("-o -", {"-o", "-", "{in}"}, 0, "").file(ok).out(kCsv),
      case_s("-h", {"-h"}, 0, "").out(help),
      case_s("--help", {"--help", "{in}"}, 0, "").file(ok).out(help),
      case_s("-V", {"-V"}, 0, "").out(version),
      case_s("--version", {"--version"}, 0, "").out(version),
      case_s("two modes", {"--csv", "--check", "{in}"}, 2, usage("--csv and --check: give one report mode at most"))
          .file(ok),
      case_s("unknown option", {"--bogus", "{in}"}, 2, usage("unknown option '--bogus'")).file(ok),
      case_s("unknown short option", {"-Vx"}, 2, usage("unknown option '-x'")),
      case_s("ambiguous option", {"--c"}, 2, usage("option '--c' is ambiguous: --csv, --check")),
      case_s("argument to a flag", {"--help=all"}, 2, usage("option '--help' takes no argument")),
      case_s("-o without a file", {"{in}", "-o"}, 2, usage("option '-o' needs a file name")).file(ok),
      case_s("--output without a file", {"--output"}, 2, usage("option '--output' needs a file name")),
      case_s("empty output name", {"-o", "", "{in}"}, 2, usage("the output file name is empty")).file(ok),
      case_s("two files", {"{in}", "{in}"}, 2, usage("only one transcript may be given, '{in}' is a second")).file(ok),
  };
  table->insert(table->end(), rows.begin(), rows.end());
}

// Files and streams that cannot be read or written: exit 2, the stream or
// file named, an existing output untouched and no file left behind.
void add_io_errors(std::vector<case_s>* table) {
  const std::string ok = two_intervals().text();
  const std::string large = read_file(KLREPORT_SOURCE_DIR "/examples/fw709-two-sets.txt");  // a 10 KB report
  const std::string no_space = "klreport: standard output: " + std::string(std::strerror(ENOSPC)) + "\n";
  const std::string is_dir = std::string(": ") + std::strerror(EISDIR) + "\n";
  const std::string no_entry = std::string(": ") + std::strerror(ENOENT) + "\n";
  const std::string bad_fd = std::string(": ") + std::strerror(EBADF) + "\n";
  const std::string not_overwritten = ": is the input file; it is not overwritten\n";
  const std::vector<case_s> rows = {
      case_s("a directory", {"{dir}"}, 2, "klreport: {dir}" + is_dir),
      case_s("a directory on standard input", {}, 2, "klreport: standard input" + is_dir).sh("exec <{dir};"),
      case_s("no such file", {"{dir}/none.txt"}, 2, "klreport: {dir}/none.txt" + no_entry),
      case_s("closed standard input", {}, 2, "klreport: standard input" + bad_fd).sh("exec <&-;"),
      case_s("output into no directory", {"-o", "{dir}/none/out.txt", "{in}"}, 2,
             "klreport: {dir}/none/out.txt" + no_entry)
          .file(ok),
      case_s("output through a symbolic link", {"-o", "{dir}/link.txt", "{in}"}, 0, "")
          .file(ok)
          .sh("ln -s out.txt {dir}/link.txt;")
          .output(kOld, kCsv),
      case_s("output onto a directory", {"-o", "{dir}", "{in}"}, 2, "klreport: {dir}" + is_dir).file(ok),
      case_s("output onto the input", {"-o", "{in}", "{in}"}, 2, "klreport: {in}" + not_overwritten).file(ok),
      case_s("output onto a link of the input", {"-o", "{dir}/hard.txt", "{in}"}, 2,
             "klreport: {dir}/hard.txt" + not_overwritten)
          .file(ok)
          .sh("ln {in} {dir}/hard.txt;"),
      case_s("standard output onto the input", {"{in}"}, 2, "klreport: standard output" + not_overwritten)
          .file(ok)
          .sh("exec >>{in};"),
      case_s("a full disk", {"{in}"}, 2, no_space).file(ok).sh("exec >/dev/full;"),
      case_s("a full disk, --check", {"--check", "{in}"}, 2, no_space).file(ok).sh("exec >/dev/full;"),
      case_s("a full disk, --help", {"--help"}, 2, no_space).sh("exec >/dev/full;"),
      case_s("a full disk, --version", {"--version"}, 2, no_space).sh("exec >/dev/full;"),
      case_s("-o onto a full device", {"-o", "/dev/full", "{in}"}, 2,
             "klreport: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n")
          .file(ok),
      case_s("closed standard output", {"{in}"}, 2, "klreport: standard output" + bad_fd).file(ok).sh("exec >&-;"),
      case_s("a file-size limit", {"-o", "{out}", "{in}"}, 2,
             "klreport: {out}: " + std::string(std::strerror(EFBIG)) + "\n")
          .file(large)
          // A coverage build writes its profile at exit, which the limit
          // would cut: into the scratch directory then, and quietly.
          .sh("export GCOV_PREFIX={dir}/profile GCOV_ERROR_FILE=/dev/null; ulimit -f 2;")
          .output(kOld, kOld),
  };
  table->insert(table->end(), rows.begin(), rows.end());
}

// A report of 65535 log bytes of 0xFF: three event lines per byte, more than
// the 4194175 characters a report holds. The run says from which line on the
// report lacks the log, and does not count as a success; a pre-check's counts
// and the formats without a limit are whole.
void add_cut_report(std::vector<case_s>* table) {
  klreport_test::transcript_s t;
  t.log.assign(65535, 0xFF);
  const std::string transcript = t.text();
  const std::size_t dump = line_of(t.lines(), "KORVA-LINTE Protokoll") + 1;
  // The dump line of the first byte whose three event lines do not fit whole.
  const auto cut_line = [&](bool text) {
    const std::string events =
        text ? "\t\t      dH/dt overflowed\r\n\t\t      H alarm fired\r\n\t\t      dH/dt alarm fired\r\n"
             : ";;;;;dH/dt overflowed\r\n;;;;;H alarm fired\r\n;;;;;dH/dt alarm fired\r\n";
    const std::size_t log_start = UnmanagedWrap::MyKLNativeWrapper().ParseReport(transcript, text).find(events);
    const std::size_t byte = (KLREPORT_MAX_REPORT_CHARS - log_start) / events.size();
    return n(dump + byte / 32);
  };
  const auto cut = [](const std::string& file, const std::string& line) {
    return "klreport: " + file + ": warning: the report was cut at 4194175 characters: it lacks the log from line " +
           line + " on; --json and the record interface have no limit\n";
  };
  const std::vector<case_s> rows = {
      case_s("a cut CSV report", {"{in}"}, 1, cut("{in}", cut_line(false))).file(transcript).out(kCsv),
      case_s("a cut text report", {"--text", "-o", "{out}", "{in}"}, 1, cut("{in}", cut_line(true)))
          .file(transcript)
          .output(kOld, kText),
      case_s("a cut report from standard input", {"--text"}, 1, cut("<stdin>", cut_line(true)))
          .in(transcript)
          .out(kText),
      case_s("no report, nothing cut", {"--check", "{in}"}, 0, "")
          .file(transcript)
          .out("result: 0\nrows: 0\ninterval: 0\n"),
      case_s("a summary, nothing cut", {"--summary", "{in}"}, 0, "")
          .file(transcript)
          .out("[^]*\nResult     : 0, complete\n"),
  };
  table->insert(table->end(), rows.begin(), rows.end());
}

// Clock anomalies: the log decodes whole and the report is the library's;
// one warning line per kind, with its count and its first row.
void add_clock_anomalies(std::vector<case_s>* table) {
  constexpr std::int64_t kT0 = 1797762000;  // 2026-12-20 10:20:00 UTC
  const auto ts = [](std::int64_t t) {      // a timestamp record of firmware 7.09, seconds first
    const auto tt = static_cast<std::time_t>(t);
    std::tm u{};
    gmtime_r(&tt, &u);
    const auto b = [](int v) { return klreport_test::bcd(static_cast<unsigned>(v)); };
    return std::vector<std::uint8_t>{0xF5,         0xED,         b(u.tm_sec),     b(u.tm_min),
                                     b(u.tm_hour), b(u.tm_mday), b(u.tm_mon + 1), b(u.tm_year - 100)};
  };
  const auto log = [](const std::vector<std::vector<std::uint8_t> >& parts) {
    klreport_test::transcript_s t;
    t.log = {0xF5, 11};  // 60 s
    for (const auto& p : parts) t.log.insert(t.log.end(), p.begin(), p.end());
    return t.text();
  };
  const std::vector<std::uint8_t> row = {0x00, 0x64};
  const std::string overlap = ": rows overlap in time\n";
  const std::string unset = " before the log's first timestamp, first at row 1: ";
  const std::string twice = log({ts(kT0), row, row, ts(kT0 + 90), row, ts(kT0 + 60), row});
  const std::string before = log({row, row, row, ts(kT0), row});
  const std::string both = log({row, ts(kT0), row, row, ts(kT0 - 600), row});
  const std::vector<case_s> rows = {
      case_s("the clock goes back twice", {"{in}"}, 0,
             "klreport: {in}: warning: the clock goes back 2 times, first at row 3 \\(2026-12-20 10:22:30 UTC\\) by "
             "30 s" +
                 overlap)
          .file(twice)
          .out(kCsv),
      case_s("the clock goes back once", {"--text"}, 0,
             "klreport: <stdin>: warning: the clock goes back once, first at row 3 \\(2026-12-20 10:22:30 UTC\\) by "
             "30 s" +
                 overlap)
          .in(log({ts(kT0), row, row, ts(kT0 + 90), row}))
          .out(kText),
      case_s("rows before the first timestamp", {"-o", "{out}", "{in}"}, 0,
             "klreport: {in}: warning: 3 rows come" + unset + "their times count from 1970-01-01\n")
          .file(before)
          .output(kOld, kCsv),
      case_s("one row before the first timestamp, and the clock back", {"--check", "{in}"}, 0,
             "klreport: {in}: warning: the clock goes back once, first at row 4 \\(2026-12-20 10:11:00 UTC\\) by "
             "720 s" +
                 overlap + "klreport: {in}: warning: 1 row comes" + unset + "its time counts from 1970-01-01\n")
          .file(both)
          .out("result: 0\nrows: 4\ninterval: 60\n"),
  };
  table->insert(table->end(), rows.begin(), rows.end());
}

// A 7.09 log of three dump lines: the interval record and 40 rows of 100
// pulses in 60 s; the first line holds 15 rows, the second 16.
klreport_test::transcript_s three_line_log() {
  klreport_test::transcript_s t = two_intervals();
  t.log = {0xF5, 11};
  for (int i = 0; i < 40; ++i) t.log.insert(t.log.end(), {0x00, 0x64});
  return t;
}

// --salvage with every mode: what it recovered on standard error, in the
// line of the failure; what it would recover without it; and why there was
// nothing to salvage.
void add_salvage(std::vector<case_s>* table) {
  const std::vector<std::string> lines = three_line_log().lines();
  const std::size_t dump = line_of(lines, "KORVA-LINTE Protokoll") + 1;
  std::vector<std::string> garbled = lines;
  garbled[dump + 1].back() ^= 1;  // the third dump line's checksum
  const std::string bad_sum = "parse_prot: checksum error: [0-9a-f]{2} vs\\. [0-9a-f]{2}";
  const std::string sum_hint = "klreport: hint: dump line " + n(dump + 2) + " was garbled in transfer: .*\n";
  const std::vector<std::string> cut(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dump + 1));

  // One row in the first dump line: the interval record, a row, and the
  // interval record 14 times more; a second row in the second line.
  klreport_test::transcript_s one_row = two_intervals();
  one_row.log = {0xF5, 11, 0x00, 0x64};
  for (int i = 0; i < 14; ++i) one_row.log.insert(one_row.log.end(), {0xF5, 11});
  one_row.log.insert(one_row.log.end(), {0x00, 0x64});
  std::vector<std::string> one_row_garbled = one_row.lines();
  one_row_garbled[dump].back() ^= 1;

  klreport_test::transcript_s old = two_intervals();
  old.fw = "5.40";
  std::vector<std::string> misaddressed = old.lines();
  const std::size_t second = line_of(misaddressed, "0000:56 34 12 FF FF FF FF FF FF FF FF FF FF FF FF FF") + 1;
  misaddressed[second - 1].replace(0, 4, "0020");
  std::vector<std::string> bad_version = lines;
  bad_version[1] = "Version 7.09CA05";
  klreport_test::transcript_s bad_record = three_line_log();
  bad_record.log.push_back(0xF0);  // byte 82, in the third dump line, lacks its second byte

  const std::string salvaged = "; salvaged ";
  const std::string nothing = "klreport: --salvage: nothing to salvage: ";
  const std::string before_dump =
      nothing + "the run stopped before the log dump, whose rows cannot be converted without what failed\n";
  const std::vector<case_s> rows = {
      case_s("--salvage, the last dump line", {"--salvage", "{in}"}, 1,
             unset_rows(31) + "klreport: {in}:" + n(dump + 2) + ": " + bad_sum + salvaged +
                 "31 rows from the log before this line\n" + sum_hint)
          .file(klreport_test::join(garbled))
          .out(kSalvagedCsv),
      case_s("without --salvage, the last dump line", {"{in}"}, 1,
             "klreport: {in}:" + n(dump + 2) + ": " + bad_sum + "\n" + sum_hint +
                 "klreport: hint: --salvage decodes the 31 rows of the dump lines that verified\n")
          .file(klreport_test::join(garbled))
          .out(kCsv),
      case_s("--salvage --check, one row", {"--salvage", "--check", "{in}"}, 1,
             unset_rows(1) + "klreport: {in}:" + n(dump + 1) + ": " + bad_sum + salvaged +
                 "1 row from the log before this line\n.*\n")
          .file(klreport_test::join(one_row_garbled))
          .out("result: 1\nrows: 1\ninterval: 60\n"),
      case_s("--salvage --text, dumpline5 address", {"--text", "--salvage", "-o", "{out}", "{in}"}, 1,
             "klreport: {in}:" + n(second) + ": parse_prot: inconsistent address at 0x10" + salvaged +
                 "0 rows from the log before this line\nklreport: hint: dump line " + n(second) + " .*\n")
          .file(klreport_test::join(misaddressed))
          .output(kOld, kSalvagedText),
      case_s("--salvage --json, the transcript ends in the dump", {"--sal", "--json", "{in}"}, 1,
             unset_rows(31) + "klreport: {in}:" + n(dump + 1) + ": the transcript ended after line " + n(dump + 1) +
                 " \\(end of dump reached\\)" + salvaged + "31 rows from the log up to this line\n" +
                 "klreport: hint: the answer to \"b\" \\(the log dump\\) is missing or ends early.*\n")
          .file(klreport_test::join(cut))
          .out("(\\{\"type\":\"(device|event|row)\".*\n)+\\{\"type\":\"end\",\"code\":1,.*,\"line\":" + n(dump + 1) +
               ",\"summary\":\\{.*\"rows\":31,.*\\},\"salvaged\":true,\"salvaged_rows\":31,\"stop\":\"no_dump\","
               "\"warnings\":\\[.*\\],\"counting\":\\{.*\\}\\}\n"),
      case_s("--salvage --summary, the version line", {"--summary", "--salvage", "{in}"}, 1,
             "klreport: {in}:2: parse_v: S/N missing\nklreport: hint: line 2, .*\n" + before_dump)
          .file(klreport_test::join(bad_version))
          .out("[^]*\nResult     : 1, stopped at line 2: parse_v: S/N missing\n"),
      case_s("--salvage, a log record", {"--salvage", "{in}"}, 1,
             unset_rows(40) + "klreport: {in}:" + n(dump + 2) + ": parse_prot: premature eop \\(no vn, v = F0\\)\n" +
                 nothing + "every dump line verified; the error lies in the log itself\n")
          .file(bad_record.text())
          .out(kCsv),
      case_s("--salvage, row overflow", {"--salvage"}, 1, "klreport: <stdin>: more than 2485 lines\n" + before_dump)
          .in(std::string(2486, '\n'))
          .out("ERROR: Input buffer Row overflow\r\n"),
      case_s("--salvage, a whole log", {"--salvage", "--salvage", "{in}"}, 0, unset_rows(40))
          .file(three_line_log().text())
          .out(kCsv),
      case_s("--salvage with an argument", {"--salvage=yes", "{in}"}, 2, usage("option '--salvage' takes no argument"))
          .file(three_line_log().text()),
      case_s("--s", {"--s", "{in}"}, 2,
             usage("option '--s' is ambiguous: --summary, --svg, --salvage, --skip-existing"))
          .file(three_line_log().text()),
  };
  table->insert(table->end(), rows.begin(), rows.end());
}

// Firmware 5.40: the old addressed dump, 20 rows in log lines 0x100 to 0x120
// (pointer 0x129): the record code at 0x100, then the pulse words, high byte
// first.
klreport_test::transcript_s old_dump_log() {
  klreport_test::transcript_s t;
  t.fw = "5.40";
  t.log = {0xF1};
  for (std::uint32_t i = 0; i < 20; ++i) {
    const std::vector<std::uint8_t> pulse = klreport_test::pulse_record(0, 100 + i);
    t.log.insert(t.log.end(), pulse.begin(), pulse.end());
  }
  return t;
}

// The number of the line that begins with `address`.
std::size_t line_at(const std::vector<std::string>& lines, const std::string& address) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(address + ":", 0) == 0) return i + 1;
  }
  ADD_FAILURE() << "no dump line " << address;
  return 0;
}

// A data byte of the old dump that is not two hexadecimal digits is read as
// far as its digits go, with a warning where the analysis read it; the report
// is the library's.
void add_odd_dump_bytes(std::vector<case_s>* table) {
  const std::vector<std::string> lines = old_dump_log().lines();
  struct odd_s {
    const char* name;
    const char* address;  // of the dump line
    std::size_t byte;     // 0 to 15
    const char* digits;
    const char* read_as;  // nullptr: not read, no warning
  };
  const odd_s odd[] = {
      {"a log byte", "0110", 3, "G0", "00"},
      {"a digit, then none", "0110", 4, "1z", "01"},
      {"a sign", "0100", 4, "-1", "FF"},
      {"a flag byte", "0020", 6, "Z1", "00"},
      {"a log pointer byte", "0020", 1, "0x", "00"},
      {"past the log pointer", "0120", 12, "QQ", nullptr},
      {"a configuration byte that is skipped", "0030", 0, "QQ", nullptr},
      {"a serial-number digit, taken as text", "0000", 1, "QQ", nullptr},
  };
  for (const odd_s& o : odd) {
    std::vector<std::string> odd_lines = lines;
    const std::size_t line = line_at(lines, o.address);
    const std::size_t column = 5 + 3 * o.byte;
    odd_lines[line - 1].replace(column, 2, o.digits);
    const std::string warning = o.read_as == nullptr ? ""
                                                     : "klreport: {in}:" + n(line) + ":" + n(column + 1) +
                                                           ": warning: a dump byte \"" + regex_escaped(o.digits) +
                                                           "\" is not hexadecimal; read as " + o.read_as + "\n";
    // A pointer of 0x0029 stops the dump reader.
    const bool stops = std::string(o.name) == "a log pointer byte";
    table->push_back(case_s(std::string("old dump: ") + o.name, {"{in}"}, stops ? 1 : 0,
                            warning + (stops ? "klreport: .*invalid protocol pointer: 0x29\n(.*\n)*" : unset_rows(20)))
                         .file(klreport_test::join(odd_lines))
                         .out(kCsv));
  }
  // Ten are named, then where the rest begins.
  std::vector<std::string> many = lines;
  const std::size_t first = line_at(lines, "0100");
  std::string named;
  for (std::size_t k = 0; k < 11; ++k) {
    // The low bytes of the pulse words, at 0x102, 0x104, ...: 0 breaks no record.
    const std::size_t byte = 2 + 2 * k;
    const std::size_t line = first + byte / 16, column = 5 + 3 * (byte % 16);
    many[line - 1].replace(column, 2, "GG");
    if (k < 10) named += "klreport: {in}:" + n(line) + ":" + n(column + 1) + ": warning: .* read as 00\n";
  }
  table->push_back(case_s("old dump: eleven odd bytes", {"{in}"}, 0,
                          named + "klreport: {in}:" + n(first + 1) +
                              ": warning: more dump bytes from this line on are not hexadecimal; not named\n" +
                              unset_rows(20))
                       .file(klreport_test::join(many))
                       .out(kCsv));
}

std::vector<case_s> command_cases() {
  std::vector<case_s> table;
  add_options(&table);
  add_io_errors(&table);
  add_error_classes(&table);
  add_not_transcripts(&table);
  add_bounded_reading(&table);
  add_cut_report(&table);
  add_clock_anomalies(&table);
  add_salvage(&table);
  add_odd_dump_bytes(&table);
  return table;
}

// A fresh directory per case, emptied and removed afterwards.
class scratch_s {
 public:
  scratch_s() {
    char pattern[] = "/tmp/klreport-cli-XXXXXX";
    if (mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    dir_ = pattern;
  }
  ~scratch_s() { std::filesystem::remove_all(dir_); }
  const std::string& dir() const { return dir_; }
  std::string in() const { return dir_ + "/in.txt"; }
  std::string out() const { return dir_ + "/out.txt"; }
  std::string expand(const std::string& s, bool for_regex = false) const {
    const auto path = [&](const std::string& p) { return for_regex ? regex_escaped(p) : p; };
    return replaced(replaced(replaced(s, "{dir}", path(dir_)), "{in}", path(in())), "{out}", path(out()));
  }

 private:
  std::string dir_;
};

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void check_case(const case_s& c) {
  const scratch_s scratch;
  if (c.file_bytes != kNoFile) write_file(scratch.in(), c.file_bytes);
  if (c.before != kNoFile) write_file(scratch.out(), c.before);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(scratch.expand(a));

  const run_s r = run_cli(args, c.stdin_bytes, kMemoryLimit + scratch.expand(c.shell));
  EXPECT_EQ(r.exit_code, c.exit_status);
  EXPECT_TRUE(std::regex_match(r.err, std::regex(scratch.expand(c.err, true)))) << r.err;
  const std::string input = c.file_bytes != kNoFile ? c.file_bytes : c.stdin_bytes;
  if (is_report(c.stdout_expected)) {
    EXPECT_TRUE(r.out == library_report(input, c.stdout_expected)) << "standard output differs from the report";
  } else {
    EXPECT_TRUE(std::regex_match(r.out, std::regex(c.stdout_expected))) << r.out;
  }
  if (c.after == kNoFile) {
    EXPECT_FALSE(exists(scratch.out()));
  } else {
    EXPECT_TRUE(read_file(scratch.out()) == library_report(input, c.after)) << "the output file differs";
  }
  if (c.file_bytes != kNoFile) {
    EXPECT_TRUE(read_file(scratch.in()) == c.file_bytes) << "the input was changed";
  }
  for (const std::string& name : entries(scratch.dir())) {
    EXPECT_TRUE(name == "in.txt" || name == "out.txt" || name == "hard.txt" || name == "link.txt" || name == "profile")
        << "left behind: " << name;
  }
}

TEST(Cli, CommandCases) {
  for (const case_s& c : command_cases()) {
    SCOPED_TRACE(c.name);
    check_case(c);
  }
}

// The option and exit-status lines of --help: "  FORMS   TEXT".
struct help_line_s {
  std::string forms;
  std::string text;
};

std::vector<help_line_s> help_lines(const std::string& help, const std::regex& line) {
  std::vector<help_line_s> found;
  for (std::sregex_iterator it(help.begin(), help.end(), line), end; it != end; ++it) {
    found.push_back({(*it)[1], (*it)[2]});
  }
  return found;
}

const std::regex kHelpOption("(?:^|\n) {2,6}(-[^ ].*?)  +([^ ].*)(?=\n)");
const std::regex kHelpExitStatus("(?:^|\n)  ([0-9])  ([^ ].*)(?=\n)");

// A line of the man page as it reads: font macros joined, escapes resolved.
std::string roff_plain(const std::string& line) {
  std::string text = line;
  std::smatch macro;
  if (std::regex_match(line, macro, std::regex("\\.(B|I|BR|IR|RB|BI|IB|RI) (.*)"))) {
    const std::string glue = macro[1].length() == 1 ? " " : "";
    text.clear();
    const std::string args = macro[2];
    const std::regex arg("\"([^\"]*)\"|([^ ]+)");
    for (std::sregex_iterator it(args.begin(), args.end(), arg), end; it != end; ++it) {
      text += (text.empty() ? "" : glue) + ((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    }
  }
  text = std::regex_replace(text, std::regex("\\\\f[BIRP]|\\\\&"), "");
  return replaced(replaced(text, "\\-", "-"), "\\(aq", "'");
}

// The tagged paragraphs (.TP) of each section of the man page: tag and body.
std::map<std::string, std::vector<help_line_s> > man_items(const std::string& man) {
  std::map<std::string, std::vector<help_line_s> > items;
  std::string section;
  std::istringstream lines(man);
  std::string line;
  bool tag_next = false;
  bool in_body = false;
  while (std::getline(lines, line)) {
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (tag_next) {
      items[section].push_back({roff_plain(line), ""});
      tag_next = false;
      in_body = true;
    } else if (line.rfind(".TP", 0) == 0) {
      tag_next = true;
    } else if (line.rfind('.', 0) == 0 && line.rfind(".B", 0) != 0 && line.rfind(".I", 0) != 0) {
      in_body = false;  // a paragraph macro ends the item; font macros go on with it
    } else if (in_body) {
      std::string& body = items[section].back().text;
      body += (body.empty() ? "" : " ") + roff_plain(line);
    }
  }
  return items;
}

void expect_same_lines(const std::vector<help_line_s>& man, const std::vector<help_line_s>& help) {
  ASSERT_EQ(man.size(), help.size());
  for (std::size_t i = 0; i < help.size(); ++i) {
    EXPECT_EQ(man[i].forms, help[i].forms);
    EXPECT_EQ(man[i].text.substr(0, help[i].text.size()), help[i].text) << help[i].forms;
  }
}

TEST(Cli, ManPageSaysWhatHelpSays) {
  const std::string help = run_cli({"--help"}).out;
  const std::vector<help_line_s> options = help_lines(help, kHelpOption);
  const std::vector<help_line_s> statuses = help_lines(help, kHelpExitStatus);
  ASSERT_GE(options.size(), 6U) << help;
  ASSERT_EQ(statuses.size(), 3U) << help;

  const std::string man = read_file(KLREPORT_SOURCE_DIR "/cli/klreport.1");
  auto items = man_items(man);
  expect_same_lines(items["OPTIONS"], options);
  expect_same_lines(items["EXIT STATUS"], statuses);

  std::smatch version;
  ASSERT_TRUE(std::regex_search(man, version, std::regex("\\.TH KLREPORT 1 \"[^\"]*\" \"(klreport [0-9.]+)\"")));
  EXPECT_EQ(version[1].str() + "\n", run_cli({"--version"}).out);
}

// The manual's table of options and of exit statuses: "| `FORMS` | TEXT |".
TEST(Cli, ManualSaysWhatHelpSays) {
  const std::string help = run_cli({"--help"}).out;
  const std::string manual = read_file(KLREPORT_SOURCE_DIR "/docs/command.md");
  std::vector<help_line_s> lines = help_lines(help, kHelpOption);
  const std::vector<help_line_s> statuses = help_lines(help, kHelpExitStatus);
  lines.insert(lines.end(), statuses.begin(), statuses.end());
  for (const help_line_s& line : lines) {
    const std::string row = "\n| `" + line.forms + "` | " + line.text;
    EXPECT_TRUE(manual.find(row) != std::string::npos) << "docs/command.md has no row" << row;
  }
}

}  // namespace
#endif
