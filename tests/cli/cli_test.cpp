// The klreport command, run as a child process: its output must be the
// library's report byte for byte, and its exit codes and messages must tell
// a complete report, a report that ends in an error, and a usage or I/O error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <klreport/klreport.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/transcript_builder.h"

extern char** environ;

namespace {

struct result_s {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

// Runs the klreport binary with `args`, feeding `input` on its standard input
// and collecting standard output and standard error.
result_s run_cli(const std::vector<std::string>& args, const std::string& input = "") {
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

  std::vector<std::string> argv_text{KLREPORT_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, KLREPORT_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return {};
  }

  // Feed stdin and drain both outputs together, so that no pipe fills up.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  result_s r;
  std::size_t written = 0;
  int to_child = in[1];
  if (input.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_child[2] = {out[0], err[0]};
  std::string* sinks[2] = {&r.out, &r.err};
  while (to_child >= 0 || from_child[0] >= 0 || from_child[1] >= 0) {
    pollfd fds[3] = {{to_child, POLLOUT, 0}, {from_child[0], POLLIN, 0}, {from_child[1], POLLIN, 0}};
    if (poll(fds, 3, 10000) <= 0) {
      ADD_FAILURE() << "the command hangs";
      break;
    }
    if (to_child >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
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
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

// A scratch directory for transcripts and reports, removed afterwards.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/klreport-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    const std::string p = path(name);
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  static std::string read_file(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir_;
  std::vector<std::string> files_;
};

// 600 s, one row, then 60 s, two rows (see the facade tests).
klreport_test::transcript_s two_intervals() {
  klreport_test::transcript_s t;
  t.log = {0xF5, 8, 0x00, 0x64, 0xF5, 11, 0x00, 0x64, 0x00, 0x1E};
  return t;
}

const std::string kTwoIntervalsCsv =
    "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n"
    "01.01.1970;00:10:00;100;600;0.010376;\r\n"
    "01.01.1970;00:11:00;100;60;0.104126;\r\n"
    "01.01.1970;00:12:00;30;60;0.031250;\r\n";

std::string library_report(const std::string& transcript, bool text) {
  UnmanagedWrap::MyKLNativeWrapper w;
  return w.ParseReport(transcript, text);
}

TEST_F(Cli, ReportsAreTheLibrarysBytes) {
  const std::string transcript = two_intervals().text();
  const std::string file = write_file("t.txt", transcript);
  const std::string csv = library_report(transcript, false);
  const std::string text = library_report(transcript, true);
  ASSERT_EQ(csv, kTwoIntervalsCsv);

  struct {
    std::vector<std::string> args;
    std::string input;
    const std::string& out;
  } const cases[] = {
      {{file}, "", csv},
      {{"--csv", file}, "", csv},
      {{"--text", file}, "", text},
      {{"--csv", "--text", file}, "", text},  // the last mode wins
      {{"-"}, transcript, csv},
      {{}, transcript, csv},
      {{"--text", "-"}, transcript, text},
      {{"--", file}, "", csv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const result_s r = run_cli(c.args, c.input);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Cli, CheckPrintsThreeLines) {
  const result_s ok = run_cli({"--check", write_file("t.txt", two_intervals().text())});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "result: 0\nrows: 3\ninterval: 60\n");
  EXPECT_EQ(ok.err, "");

  klreport_test::transcript_s t = two_intervals();
  t.log.push_back(0xF0);  // no second byte left: the analysis stops after three rows
  const result_s error = run_cli({"--check", "-"}, t.text());
  EXPECT_EQ(error.exit_code, 1);
  EXPECT_EQ(error.out, "result: 1\nrows: 3\ninterval: 60\n");

  const result_s overflow = run_cli({"--check"}, std::string(2486, '\n'));
  EXPECT_EQ(overflow.exit_code, 1);
  EXPECT_EQ(overflow.out, "result: 2\nrows: 0\ninterval: 0\n");
}

TEST_F(Cli, ErrorLinesAndOverflowsExitWithOne) {
  klreport_test::transcript_s t = two_intervals();
  t.log.push_back(0xF0);
  const struct {
    std::string transcript;
    std::string out_end;
  } cases[] = {
      {t.text(), "\r\nError: parse_prot: premature eop (no vn, v = F0)\r\n"},
      {"", "comment\r\nError: end of dump reached\r\n"},
      {std::string(2486, '\n'), "ERROR: Input buffer Row overflow\r\n"},
      {std::string(123, 'a') + "\n", "ERROR: Input buffer Col overflow\r\n"},
  };
  for (const auto& c : cases) {
    const result_s r = run_cli({}, c.transcript);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, library_report(c.transcript, false));
    ASSERT_GE(r.out.size(), c.out_end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.out_end.size()), c.out_end);
  }
}

TEST_F(Cli, OutputFile) {
  const std::string transcript = two_intervals().text();
  const std::string report = path("report.txt");
  const result_s r = run_cli({"--text", "-o", report, write_file("t.txt", transcript)});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(report), library_report(transcript, true));

  const result_s check = run_cli({"--check", "-o", report, "-"}, transcript);
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(read_file(report), "result: 0\nrows: 3\ninterval: 60\n");
}

TEST_F(Cli, IoErrorsExitWithTwoAndNameTheFile) {
  const std::string missing = dir_ + "/no-such-transcript.txt";
  const std::string unwritable = dir_ + "/no-such-dir/report.txt";
  const std::string transcript = write_file("t.txt", two_intervals().text());
  const std::string no_such = std::strerror(ENOENT);
  for (const auto& args : {std::vector<std::string>{missing}, std::vector<std::string>{"-o", unwritable, transcript}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const result_s r = run_cli(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("klreport: ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find(args[0] == "-o" ? unwritable : missing), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(no_such), std::string::npos) << r.err;
  }
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  const std::string transcript = write_file("t.txt", two_intervals().text());
  const std::vector<std::string> cases[] = {
      {"--bogus", transcript},
      {"-x"},
      {"-o"},
      {transcript, transcript},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const result_s r = run_cli(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("klreport: ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find("\nusage: klreport "), std::string::npos) << r.err;
  }
  EXPECT_NE(run_cli({"--bogus"}).err.find("--bogus"), std::string::npos);
}

TEST_F(Cli, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const result_s r = run_cli({help});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("usage: klreport ", 0), 0U) << r.out;
    EXPECT_EQ(r.err, "");
  }
  const result_s v = run_cli({"--version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_TRUE(std::regex_match(v.out, std::regex("klreport [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << v.out;
  EXPECT_EQ(v.err, "");
}

// The library stops at the first NUL byte; the command says where it was.
TEST_F(Cli, NulByteIsWarnedAbout) {
  const std::string transcript = two_intervals().text();
  const result_s r = run_cli({}, transcript + std::string(1, '\0') + std::string(300, 'a') + "\r\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kTwoIntervalsCsv);
  EXPECT_EQ(r.err.rfind("klreport: ", 0), 0U) << r.err;
  EXPECT_NE(r.err.find("NUL"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("offset " + std::to_string(transcript.size())), std::string::npos) << r.err;
}

// 65535 log bytes of 0xFF: three event lines per byte, 67 characters in CSV
// and 76 in text, more than the 4194175 the report can hold.
TEST_F(Cli, ReportAtItsLimitIsWarnedAboutAsCut) {
  klreport_test::transcript_s t;
  t.log.assign(65535, 0xFF);
  const std::string transcript = t.text();
  for (const char* mode : {"--csv", "--text"}) {
    SCOPED_TRACE(mode);
    const result_s r = run_cli({mode}, transcript);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.out.size(), 4194175U);
    EXPECT_EQ(r.out, library_report(transcript, std::string(mode) == "--text"));
    EXPECT_EQ(r.err.rfind("klreport: ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find("cut"), std::string::npos) << r.err;
  }
}

}  // namespace
