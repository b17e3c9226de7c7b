// The command where a run goes wrong around it: a report cut at its limit,
// an -o file the user may not write or a directory the user may not write
// in, a signal in the middle of a run (caught, or ignored from the start)
// and a FIFO for an input. One table; each case checks the exit status or
// the signal the command died of, its standard error, the output file and
// what else is left in the directory.
#if defined(_WIN32)
#include <gtest/gtest.h>

// Signals, owners and permission bits are POSIX matters.
TEST(CliFaults, NeedAPosixSystem) { GTEST_SKIP() << "signals, owners and permission bits are not here"; }
#else
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <klreport/klreport_c.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/test_files.h"
#include "support/transcript_builder.h"

namespace {

// The user the cases run as: when the tests run as root, an unprivileged
// user, for whom permissions mean what they mean to most users.
constexpr uid_t kNobody = 65534;
bool as_root() { return geteuid() == 0; }
uid_t runner() { return as_root() ? kNobody : geteuid(); }

// Whether the unprivileged user can start the command: not where a folder
// above the build is closed to others (a checkout in a directory made by
// mktemp -d, say). Asked once, by a child that becomes that user.
bool runner_can_start() {
  static const bool can = [] {
    if (!as_root()) return true;
    const pid_t pid = fork();
    if (pid == 0) {
      const bool dropped = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
      _exit(dropped && access(KLREPORT_CLI_PATH, X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }();
  return can;
}

using klreport_cli_test::read_file;

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

using klreport_cli_test::entries;

bool has_temporary(const std::string& dir) {
  for (const std::string& name : entries(dir)) {
    if (name.rfind(".klreport-", 0) == 0) return true;
  }
  return false;
}

void append_text(void* user, const char* text, std::size_t length) {
  static_cast<std::string*>(user)->append(text, length);
}

std::string csv_of(const std::string& transcript) {
  std::string report;
  klreport_report(transcript.data(), transcript.size(), KLREPORT_CSV, 0, append_text, &report, nullptr);
  return report;
}

// A log whose CSV report takes the library a while: a timestamp
// (20.12.2026 12:00:00), an interval record and 32762 rows, 1.3 MB of CSV,
// not cut.
std::string long_run() {
  klreport_test::transcript_s t;
  t.log = {0xF5, 0xED, 0x00, 0x00, 0x12, 0x20, 0x12, 0x26, 0xF5, 8};
  while (t.log.size() < 65534) t.log.insert(t.log.end(), {0x00, 0x64});
  return t.text();
}

const std::string kOld = "an earlier report\r\n";
const std::string kReport = "<the CSV report of the input>";

// The paths of a case: {dir} a fresh directory, {in} the transcript in it,
// {out} the output file in it.
struct paths_s {
  std::string dir, in, out;
  std::string expand(std::string s) const {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{dir}", dir}, {"{in}", in}, {"{out}", out}}) {
      for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, 5, to);
    }
    return s;
  }
};

struct fault_s {
  fault_s(const char* name_, std::vector<std::string> args_, std::string err_, int exit_status_ = 0)
      : name(name_), args(std::move(args_)), err(std::move(err_)), exit_status(exit_status_) {}

  const char* name;
  std::vector<std::string> args;
  std::string err;                                   // the whole of standard error
  int exit_status = 0;                               // when `died_of` is 0
  int died_of = 0;                                   // the signal the command is to die of
  std::string after = kReport;                       // {out} afterwards: bytes or kReport
  std::function<void(const paths_s&)> setup;         // after {in} and {out} are written, as root or the user
  const char* needs_root = nullptr;                  // why the case cannot be arranged without root
  bool stay_root = false;                            // run as root itself, not as the unprivileged user
  int send = 0;                                      // sent once the run's temporary file is there
  int ignored = 0;                                   // ignored when the command starts
  std::function<void(const paths_s&)> check;         // more to check afterwards
  std::function<std::thread(const paths_s&)> along;  // runs beside the command
};

void PrintTo(const fault_s& f, std::ostream* os) { *os << f.name; }

struct outcome_s {
  int exit_status = -1;  // -1: did not exit
  int signal = 0;        // the signal it died of
  std::string err;
  bool missed = false;  // the run was over before its temporary file was seen: nothing was sent
};

// Forks and runs the command as runner(), with `ignored` ignored and every
// other signal at its default, standard error to `err_path`.
pid_t start(const std::vector<std::string>& args, int ignored, bool stay_root, const std::string& err_path) {
  std::vector<std::string> argv_text = {KLREPORT_CLI_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT and SIGXCPU dump core
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
  if (ignored != 0) std::signal(ignored, SIG_IGN);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(err, 2);
  if (as_root() && !stay_root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
    _exit(126);
  execv(argv[0], argv.data());
  _exit(127);
}

outcome_s run(const fault_s& f, const paths_s& p) {
  std::vector<std::string> args;
  for (const std::string& a : f.args) args.push_back(p.expand(a));
  const std::string err_path = p.dir + ".err";
  const pid_t pid = start(args, f.ignored, f.stay_root, err_path);
  int status = 0;
  bool reaped = false;
  outcome_s o;
  if (f.send != 0) {
    // The temporary file lives while the library makes the report, for
    // milliseconds: the directory is looked at as often as this process
    // gets the processor.
    bool sent = false;
    while (!sent && !reaped) {
      if (has_temporary(p.dir)) {
        kill(pid, f.send);
        sent = true;
      } else {
        reaped = waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::yield();
      }
    }
    o.missed = !sent;
  }
  if (!reaped && waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "waitpid: " << std::strerror(errno);
  if (WIFEXITED(status)) o.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
  o.err = read_file(err_path);
  std::remove(err_path.c_str());
  return o;
}

const std::string kDenied = std::strerror(EACCES);

void own(const std::string& path, uid_t user) {
  if (as_root() && chown(path.c_str(), user, static_cast<gid_t>(-1)) != 0) ADD_FAILURE() << "chown " << path;
}

void set_mode(const std::string& path, mode_t mode) {
  if (chmod(path.c_str(), mode) != 0) ADD_FAILURE() << "chmod " << path;
}

mode_t mode_of(const std::string& path) {
  struct stat s {};
  stat(path.c_str(), &s);
  return s.st_mode & 07777;
}

uid_t owner_of(const std::string& path) {
  struct stat s {};
  stat(path.c_str(), &s);
  return s.st_uid;
}

// The output keeps its mode and its owner: it was written in place.
std::function<void(const paths_s&)> kept(mode_t mode, uid_t owner) {
  return [=](const paths_s& p) {
    EXPECT_EQ(mode_of(p.out), mode);
    EXPECT_EQ(owner_of(p.out), owner);
  };
}

std::vector<fault_s> permission_cases() {
  const std::string denied = "klreport: {out}: " + kDenied + "\n";
  std::vector<fault_s> cases;
  fault_s f{"-o onto a file of the user's own of mode 0444", {"-o", "{out}", "{in}"}, denied, 2};
  f.after = kOld;
  f.setup = [](const paths_s& p) { set_mode(p.out, 0444); };
  f.check = kept(0444, runner());
  cases.push_back(f);

  f = {"-o onto another's file of mode 0644 in the user's directory", {"-o", "{out}", "{in}"}, denied, 2};
  f.after = kOld;
  f.setup = [](const paths_s& p) { own(p.out, 0); };
  f.needs_root = "only root can give a file to another user";
  f.check = kept(0644, 0);
  cases.push_back(f);

  f = {"-o onto another's file of mode 0666: written in place, the owner kept", {"-o", "{out}", "{in}"}, ""};
  f.setup = [](const paths_s& p) {
    own(p.out, 0);
    set_mode(p.out, 0666);
  };
  f.needs_root = "only root can give a file to another user";
  f.check = kept(0666, 0);
  cases.push_back(f);

  f = {"-o onto a writable file in a read-only directory: written in place", {"-o", "{out}", "{in}"}, ""};
  f.setup = [](const paths_s& p) {
    set_mode(p.out, 0640);
    set_mode(p.dir, 0555);
  };
  f.check = kept(0640, runner());
  cases.push_back(f);

  // Root may write any file with ">"; so it may with -o, but the file stays
  // its owner's.
  f = {"root: -o onto another's file of mode 0444: written in place, the owner kept", {"-o", "{out}", "{in}"}, ""};
  f.stay_root = true;
  f.setup = [](const paths_s& p) { set_mode(p.out, 0444); };
  f.needs_root = "the case is root's";
  f.check = kept(0444, kNobody);
  cases.push_back(f);

  f = {"-o onto a new file in a read-only directory",
       {"-o", "{dir}/new.csv", "{in}"},
       "klreport: {dir}/new.csv: " + kDenied + "\n",
       2};
  f.after = kOld;
  f.setup = [](const paths_s& p) { set_mode(p.dir, 0555); };
  cases.push_back(f);
  return cases;
}

std::vector<fault_s> signal_cases() {
  std::vector<fault_s> cases;
  static const std::vector<std::pair<int, const char*> > kSignals = {
      {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGTERM, "SIGTERM"},
      {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
      {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"},
  };
  for (const auto& [number, name] : kSignals) {
    static std::vector<std::string> names;
    names.push_back(std::string(name) + " during an -o run: dies of it, its temporary removed");
    fault_s f{names.back().c_str(), {"-o", "{out}", "{in}"}, ""};
    f.died_of = f.send = number;
    f.after = kOld;
    cases.push_back(f);
  }
#if defined(SIGRTMIN)
  fault_s rt{"the first real-time signal during an -o run", {"-o", "{out}", "{in}"}, ""};
  rt.died_of = rt.send = SIGRTMIN;
  rt.after = kOld;
  cases.push_back(rt);
#endif
  // Ignored from the start, as under nohup or trap '' HUP: the run goes on.
  fault_s f{"SIGHUP ignored from the start stays ignored", {"-o", "{out}", "{in}"}, ""};
  f.send = f.ignored = SIGHUP;
  cases.push_back(f);
  f = {"SIGINT ignored from the start, as in a background job", {"-o", "{out}", "{in}"}, ""};
  f.send = f.ignored = SIGINT;
  cases.push_back(f);
  // A write past a file-size limit fails and is reported, so the command
  // ignores SIGXFSZ; sent by hand it changes nothing.
  f = {"SIGXFSZ, which the command ignores", {"-o", "{out}", "{in}"}, ""};
  f.send = SIGXFSZ;
  cases.push_back(f);
  return cases;
}

// A FIFO named as the input is read as a pipe is, once its writer comes.
std::vector<fault_s> fifo_cases() {
  fault_s f{"a FIFO for an input, its writer later", {"-o", "{out}", "{dir}/fifo"}, ""};
  f.setup = [](const paths_s& p) {
    if (mkfifo((p.dir + "/fifo").c_str(), 0666) != 0) ADD_FAILURE() << "mkfifo";
  };
  f.along = [](const paths_s& p) {
    return std::thread([p] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Opened without waiting, again and again until the command reads:
      // a command that ended without opening it leaves no writer hanging.
      const std::string fifo = p.dir + "/fifo";
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int fd = -1;
      while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (fd < 0) return;  // the outcome says what the command did instead
      fcntl(fd, F_SETFL, 0);
      const std::string text = read_file(p.in);
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  };
  return {f};
}

std::vector<fault_s> fault_cases() {
  std::vector<fault_s> all;
  for (auto add : {permission_cases, signal_cases, fifo_cases}) {
    const std::vector<fault_s> some = add();
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

class CliFaults : public ::testing::TestWithParam<fault_s> {};

TEST_P(CliFaults, Case) {
  const fault_s& f = GetParam();
  if (f.needs_root != nullptr && !as_root()) GTEST_SKIP() << f.name << ": " << f.needs_root;
  if (!f.stay_root && !runner_can_start()) {
    GTEST_SKIP() << f.name << ": the unprivileged user cannot reach " << KLREPORT_CLI_PATH
                 << " (a folder above it is closed to others)";
  }
  char pattern[] = "/tmp/klreport-faults-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const paths_s p{pattern, std::string(pattern) + "/in.txt", std::string(pattern) + "/out.txt"};
  const std::string transcript = long_run();
  write_file(p.in, transcript);
  write_file(p.out, kOld);
  for (const std::string& path : {p.dir, p.in, p.out}) own(path, runner());
  set_mode(p.dir, 0755);
  set_mode(p.out, 0644);
  if (f.setup) f.setup(p);
  std::thread beside = f.along ? f.along(p) : std::thread();

  outcome_s o = run(f, p);
  // On a busy machine this process may not look in time, or its signal may
  // reach the command only once the whole report is in place (a signal then
  // waits until the report is whole, as it should): the run is then made
  // again, a few times.
  const std::string report = csv_of(transcript);
  const auto too_late = [&](const outcome_s& r) {
    return f.died_of != 0 && r.signal == f.died_of && f.after != kReport && read_file(p.out) == report;
  };
  for (int again = 0; (o.missed || too_late(o)) && again < 10; ++again) {
    write_file(p.out, kOld);
    o = run(f, p);
  }
  EXPECT_FALSE(o.missed) << "no run's temporary file was seen in time";
  EXPECT_FALSE(too_late(o)) << "every run's signal came after the report was in place";
  if (beside.joinable()) beside.join();
  set_mode(p.dir, 0755);
  if (f.died_of != 0) {
    EXPECT_EQ(o.signal, f.died_of) << strsignal(o.signal);
  } else {
    EXPECT_EQ(o.signal, 0) << strsignal(o.signal);
    EXPECT_EQ(o.exit_status, f.exit_status);
  }
  EXPECT_EQ(o.err, p.expand(f.err));
  EXPECT_TRUE(read_file(p.out) == (f.after == kReport ? report : f.after)) << "the output file differs";
  EXPECT_EQ(read_file(p.in), transcript) << "the input was changed";
  for (const std::string& name : entries(p.dir)) {
    EXPECT_TRUE(name == "in.txt" || name == "out.txt" || name == "fifo") << "left behind: " << name;
  }
  if (f.check) f.check(p);
  std::filesystem::remove_all(p.dir);
}

INSTANTIATE_TEST_SUITE_P(Command, CliFaults, ::testing::ValuesIn(fault_cases()),
                         [](const ::testing::TestParamInfo<fault_s>& info) { return std::to_string(info.index); });

}  // namespace
#endif
