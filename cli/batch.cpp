// A batch runs in worker processes, not threads: a run of the library uses
// process-wide buffers behind one lock, so threads would take turns. The
// workers are forked once the file list is made, and inherit it. Each takes
// its next run of files from a counter in memory shared by all: one atomic
// add a run, no system call. A static share of the list would leave workers
// idle, as a maximal transcript costs a hundred typical ones and the big ones
// sit together in a sorted list; a queue on a pipe would cost a read and a
// wake-up a file. Runs are of neighbours, which share a directory, so that
// the workers meet less in one directory's lock, and shrink to single files
// towards the end, so that the workers finish together. A worker converts
// each file exactly as the single-file command does and tells the parent what
// it found in a record. Records go in writes of at most PIPE_BUF bytes, which
// a pipe keeps whole, to one pipe shared by all workers; a worker gathers them
// for up to 50 ms, so that the parent is not woken for every file. The parent
// prints each file's lines, counts, and draws the progress line.
//
// The workers block the signals that stop a batch: Ctrl-C or a kill reaches
// the parent, which raises a flag in the shared memory; each worker then
// finishes the file it is on, reports what it has done and ends. So every
// report is whole or absent, and the parent can say how far the batch got.
// A stop signal that was ignored when the batch started (nohup, a shell's
// background job) stays ignored. A broken standard error (SIGPIPE) stops the
// batch the same way, and it ends by that signal once the workers are done.
//
// A worker killed outright (or all of them, with the parent) leaves the
// temporary file of the report it was writing. Its name carries the host and
// the worker's process id, and the batch removes such files of processes of
// this host that no longer run, in the directories it writes to, before its
// work and after it.
//
// Each worker appends a row to the index as a report is renamed into place,
// and the parent writes the index anew at the end; see cli/batch_index.h.
#include "cli/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <klreport/klreport_c.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#include <sys/prctl.h>
#endif

#include "cli/archive.h"
#include "cli/batch_index.h"
#include "cli/convert.h"
#include "cli/platform.h"
#include "cli/progress.h"

namespace klreport_cli {
namespace {

enum class verdict_E : std::uint8_t { ok, report_error, cut, not_transcript, unreadable, unwritable };
constexpr int kVerdicts = 6;

struct record_header_s {
  std::uint32_t index;  // of the job
  verdict_E verdict;    // of a skipped file: what its index row says
  bool skipped;         // its report was there, made from this very input
  std::int32_t rows;
  std::uint32_t length;  // of the messages that follow
};

constexpr std::size_t kMostMessages = PIPE_BUF - sizeof(record_header_s);
constexpr std::uint32_t kLongestRun = 32;  // jobs a worker takes at once

struct totals_s {
  std::size_t by_verdict[kVerdicts] = {};
  std::size_t skipped = 0;
  std::size_t received = 0;
  std::size_t lost = 0;  // taken by a worker that ended before it reported them
  std::size_t& operator[](verdict_E v) { return by_verdict[static_cast<int>(v)]; }
  std::size_t operator[](verdict_E v) const { return by_verdict[static_cast<int>(v)]; }
};

volatile sig_atomic_t g_stop_signal = 0;  // the last one; the batch ends by it
volatile sig_atomic_t g_stop_count = 0;   // of stop signals, not SIGPIPE
volatile sig_atomic_t g_stderr_broken = 0;

extern "C" void note_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
  if (signal_number == SIGPIPE) {
    g_stderr_broken = 1;  // every later line meets it again: not a second signal
  } else {
    g_stop_count = g_stop_count + 1;
  }
}

bool stop_asked() { return g_stop_count != 0 || g_stderr_broken != 0; }

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kCaughtSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE};

// Which of kCaughtSignals were ignored when the batch started.
bool g_ignored[sizeof kCaughtSignals / sizeof kCaughtSignals[0]] = {};

void note_ignored_signals() {
  for (std::size_t i = 0; i < sizeof kCaughtSignals / sizeof kCaughtSignals[0]; ++i) {
    struct sigaction old {};
    g_ignored[i] = sigaction(kCaughtSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
  }
}

// No SA_RESTART: a signal ends the parent's wait for a record. Off, each
// signal gets its default back, but one ignored at the start stays ignored.
void catch_stop_signals(bool on) {
  struct sigaction action {};
  action.sa_handler = on ? note_stop_signal : SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kCaughtSignals / sizeof kCaughtSignals[0]; ++i) {
    if (!g_ignored[i]) sigaction(kCaughtSignals[i], &action, nullptr);
  }
}

void block_stop_signals(bool on) {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

unsigned cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

// ---- the worker side

struct shared_s {
  std::atomic<std::uint32_t> next{0};  // the next job to take
  std::atomic<std::uint32_t> stop{0};  // set by the parent: take no more jobs
};

struct batch_s {
  const options_s& options;
  const std::vector<job_s>& jobs;
  std::vector<std::pair<dev_t, ino_t>> inputs;  // sorted
  index_rows earlier;                           // the index as the batch found it
  std::string mode;                             // as the index says it: "--csv --salvage"
  std::uint32_t workers = 0;
  shared_s* shared = nullptr;
  int results = -1;  // write end of the records' pipe
  int index = -1;    // the index, open for appending
  pid_t parent = 0;
};

std::string below_out_dir(const batch_s& batch, const job_s& job) {
  return job.output.substr(batch.options.out_dir.size() + 1);
}

verdict_E verdict_of(const std::string& result) {
  if (result == kResultOk) return verdict_E::ok;
  if (result == kResultCut) return verdict_E::cut;
  if (result == kResultNotTranscript) return verdict_E::not_transcript;
  return verdict_E::report_error;
}

// The index row of `job` as it would be written now, from the input's
// status `s` (taken before the conversion: an input that changes during it
// gets a row that a later --skip-existing does not trust).
index_row_s row_of(const batch_s& batch, const job_s& job, const struct stat& s) {
  index_row_s row;
  row.input = job.input;
  row.report = below_out_dir(batch, job);
  row.size = std::to_string(s.st_size);
#if defined(__APPLE__)
  row.mtime = utc_text(s.st_mtimespec.tv_sec, s.st_mtimespec.tv_nsec);
#else
  row.mtime = utc_text(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
#endif
  row.mode = batch.mode;
  row.version = klreport_version();
  return row;
}

// The report of `job` may be left as it is: it is there, and the index row
// it was made with says it was made from the input as it is now, by this
// mode, flags and version.
const index_row_s* trusted_row(const batch_s& batch, const job_s& job, const struct stat& input,
                               const struct stat& report) {
  if (!S_ISREG(report.st_mode) || report.st_size == 0) return nullptr;  // what a crash of the machine may leave
  const auto found = batch.earlier.find(below_out_dir(batch, job));
  if (found == batch.earlier.end()) return nullptr;
  const index_row_s& was = found->second;
  const index_row_s now = row_of(batch, job, input);
  const bool same = was.input == now.input && was.size == now.size && was.mtime == now.mtime && was.mode == now.mode &&
                    was.version == now.version;
  return same && report_was_made(was.result) ? &was : nullptr;
}

// Before the conversion: a report name that is another input of the batch,
// which is never written, and a report that --skip-existing may leave.
bool check_existing(const batch_s& batch, const job_s& job, const struct stat& input, record_header_s* h,
                    std::string* messages) {
  struct stat s {};
  if (stat(job.output.c_str(), &s) != 0) return true;
  if (std::binary_search(batch.inputs.begin(), batch.inputs.end(), std::make_pair(s.st_dev, s.st_ino))) {
    h->verdict = verdict_E::unwritable;
    *messages = "klreport: " + job.output + ": is an input of this batch; it is not overwritten\n";
    return false;
  }
  if (!batch.options.skip_existing) return true;
  const index_row_s* was = trusted_row(batch, job, input, s);
  if (was == nullptr) return true;
  h->skipped = true;
  h->verdict = verdict_of(was->result);
  h->rows = std::atoi(was->rows.c_str());
  *messages = "klreport: " + job.input + ": skipped, " + job.output + " is there";
  if (was->result != kResultOk)
    *messages += " (" + was->result + (was->message.empty() ? "" : ": " + was->message) + ")";
  *messages += "\n";
  return false;
}

verdict_E verdict_of(outcome_E outcome) {
  switch (outcome) {
    case outcome_E::ok: return verdict_E::ok;
    case outcome_E::report_error: return verdict_E::report_error;
    case outcome_E::not_transcript: return verdict_E::not_transcript;
    case outcome_E::cut: return verdict_E::cut;
    case outcome_E::unreadable: return verdict_E::unreadable;
    case outcome_E::unwritable: break;
  }
  return verdict_E::unwritable;
}

const char* result_of(verdict_E v) {
  switch (v) {
    case verdict_E::ok: return kResultOk;
    case verdict_E::report_error: return kResultError;
    case verdict_E::cut: return kResultCut;
    case verdict_E::not_transcript: return kResultNotTranscript;
    case verdict_E::unreadable: return kResultUnreadable;
    case verdict_E::unwritable: break;
  }
  return kResultUnwritten;
}

// The command's words for an input that is no readout transcript.
constexpr char kNotTranscript[] = ": not a readout transcript: ";

// The line of `messages` that holds `about` (else the first), without the
// "klreport: FILE: " and "warning: " that the index says in its columns.
std::string message_line(const std::string& messages, const std::string& input, const char* about) {
  std::size_t start = messages.find(about);
  start = start == std::string::npos ? std::string::npos : messages.rfind('\n', start);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = messages.substr(start, messages.find('\n', start) - start);
  for (const std::string& prefix : {std::string("klreport: "), input + ": ", std::string("warning: ")}) {
    if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
  }
  return line;
}

void fill_row(verdict_E verdict, const conversion_s& c, const std::string& input, index_row_s* row) {
  const klreport_result& r = c.result;
  row->result = result_of(verdict);
  row->rows = std::to_string(r.rows);
  row->log_rows = std::to_string(r.log_rows);
  if (r.log_rows > 0) {
    row->first_time = utc_text(r.first_time);
    row->last_time = utc_text(r.last_time);
  }
  row->serial.assign(r.serial, strnlen(r.serial, sizeof r.serial));
  if (verdict == verdict_E::ok) return;
  if (verdict == verdict_E::cut) {
    row->message = message_line(c.messages, input, ": warning: the report was cut");
  } else if (verdict == verdict_E::not_transcript) {
    // The result column names it; the message says why: "it is empty".
    row->message = message_line(c.messages, input, kNotTranscript);
    if (row->message.rfind(kNotTranscript + 2, 0) == 0) row->message.erase(0, std::strlen(kNotTranscript + 2));
  } else if (r.message[0] != '\0' && verdict != verdict_E::unreadable && verdict != verdict_E::unwritable) {
    row->message.assign(r.message, strnlen(r.message, sizeof r.message));
  } else {
    row->message = message_line(c.messages, input, "");
  }
}

// A worker's records not yet sent.
class records_s {
 public:
  explicit records_s(int fd) : fd_(fd), sent_(std::chrono::steady_clock::now()) {}

  void add(record_header_s header, std::string messages) {
    if (messages.size() > kMostMessages) messages = messages.substr(0, kMostMessages - 4) + "...\n";
    header.length = static_cast<std::uint32_t>(messages.size());
    if (size_ + sizeof header + messages.size() > sizeof buffer_) flush();
    std::memcpy(buffer_ + size_, &header, sizeof header);
    std::memcpy(buffer_ + size_ + sizeof header, messages.data(), messages.size());
    size_ += sizeof header + messages.size();
    if (std::chrono::steady_clock::now() - sent_ >= std::chrono::milliseconds(50)) flush();
  }

  void flush() {
    if (size_ != 0) {
      while (write(fd_, buffer_, size_) < 0 && errno == EINTR) {
      }
    }
    size_ = 0;
    sent_ = std::chrono::steady_clock::now();
  }

 private:
  int fd_;
  char buffer_[PIPE_BUF];
  std::size_t size_ = 0;
  std::chrono::steady_clock::time_point sent_;
};

// Takes the next run of jobs, [*first, *end): a quarter of each worker's
// share of what is left, at most kLongestRun, at least one.
bool claim(const batch_s& batch, std::uint32_t* first, std::uint32_t* end) {
  const std::uint32_t total = static_cast<std::uint32_t>(batch.jobs.size());
  std::uint32_t next = batch.shared->next.load();
  std::uint32_t run = 0;
  do {
    if (next >= total) return false;
    run = std::max(1U, std::min(kLongestRun, (total - next) / (4 * batch.workers)));
  } while (!batch.shared->next.compare_exchange_weak(next, next + run));
  *first = next;
  *end = next + run;
  return true;
}

void convert_job(const batch_s& batch, std::uint32_t index, records_s* records) {
  const job_s& job = batch.jobs[index];
  record_header_s h;
  std::memset(&h, 0, sizeof h);  // padding and all: the bytes go into the pipe
  h.index = index;
  std::string messages;
  struct stat input {};
  stat(job.input.c_str(), &input);  // a file that is gone gives its reason in the conversion
  index_row_s row = row_of(batch, job, input);
  if (!check_existing(batch, job, input, &h, &messages)) {
    if (!h.skipped) append_row(batch.index, row);
    return records->add(h, messages);
  }
  // Not synced one by one: the batch syncs the file system once at its end.
  // check_existing has refused every input of the batch as an output.
  care_s care;
  care.sync = false;
  care.refuse_input = false;
  care.regular_only = true;  // what was listed as a file may be a FIFO by now
  const conversion_s c = convert(job.input, job.output, *batch.options.mode, batch.options.salvage, care);
  h.verdict = verdict_of(c.outcome);
  h.rows = c.rows;
  // The report is in place now: its row follows it.
  fill_row(h.verdict, c, job.input, &row);
  append_row(batch.index, row);
  records->add(h, c.messages);
}

// Stopped by the parent, or the parent is gone (where the system does not
// end a worker with its parent).
bool stopped(const batch_s& batch) {
  return batch.shared->stop.load(std::memory_order_relaxed) != 0 || getppid() != batch.parent;
}

[[noreturn]] void work(const batch_s& batch) {
  records_s records(batch.results);
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  while (!stopped(batch) && claim(batch, &first, &end)) {
    for (std::uint32_t i = first; i < end && !stopped(batch); ++i) convert_job(batch, i, &records);
  }
  records.flush();
  _exit(0);
}

// Forked with the stop signals blocked, which the worker keeps so.
pid_t start_worker(const batch_s& batch, int read_end) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(read_end);
  catch_stop_signals(false);
#if defined(__linux__)
  // A parent killed outright takes its workers with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  if (getppid() != batch.parent) _exit(0);
  work(batch);
}

// ---- the parent side

struct run_s {
  std::vector<pid_t> workers;
  std::vector<bool> received;
  totals_s totals;
  bool killed = false;
};

std::string file_lines(const job_s& job, const record_header_s& h, const std::string& messages, bool quiet) {
  if (quiet && h.verdict == verdict_E::ok) return "";
  if (h.verdict != verdict_E::ok || h.skipped) return messages;
  return "klreport: " + job.input + ": ok, " + std::to_string(h.rows) + " rows\n" + messages;
}

void take_record(const batch_s& batch, const record_header_s& h, const std::string& messages, run_s* run,
                 progress_s* progress) {
  if (h.index >= batch.jobs.size() || run->received[h.index]) return;
  run->received[h.index] = true;
  ++run->totals.received;
  ++run->totals[h.verdict];
  if (h.skipped) ++run->totals.skipped;
  progress->print(file_lines(batch.jobs[h.index], h, messages, batch.options.quiet));
  progress->step();
}

// A stop signal: the workers take no more files. A second one: they are
// killed where they are (a temporary file may be left then).
void pass_on_stop(const batch_s& batch, run_s* run) {
  if (!stop_asked()) return;
  batch.shared->stop.store(1);
  if (g_stop_count < 2 || run->killed) return;
  run->killed = true;
  for (const pid_t pid : run->workers) kill(pid, SIGKILL);
}

// Reads records until every worker has closed its end of the pipe.
void collect(const batch_s& batch, int read_end, run_s* run, progress_s* progress) {
  std::string pending;
  char chunk[65536];
  for (;;) {
    pass_on_stop(batch, run);
    pollfd ready{read_end, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;  // a signal, or 100 ms without a record
    const ssize_t got = read(read_end, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::size_t at = 0;
    record_header_s h{};
    while (pending.size() - at >= sizeof h) {
      std::memcpy(&h, pending.data() + at, sizeof h);
      if (pending.size() - at - sizeof h < h.length) break;
      take_record(batch, h, pending.substr(at + sizeof h, h.length), run, progress);
      at += sizeof h + h.length;
    }
    pending.erase(0, at);
  }
}

// Waits for the workers; a file whose worker died while converting it is
// reported, unless the batch was stopped.
void finish(const batch_s& batch, run_s* run, progress_s* progress) {
  std::string lines;
  for (const pid_t pid : run->workers) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status) && !run->killed) {
      lines += "klreport: worker " + std::to_string(pid) + " was ended by " + strsignal(WTERMSIG(status)) + "\n";
    }
  }
  // A stopped batch leaves files unconverted; one that was not stopped
  // leaves none unless a worker ended before it reported them.
  for (std::size_t i = 0; i < batch.jobs.size() && !stop_asked(); ++i) {
    if (run->received[i]) continue;
    ++run->totals.lost;
    lines += "klreport: " + batch.jobs[i].input + ": not reported: its worker ended\n";
  }
  progress->print(lines);
}

std::string total_line(const totals_s& c, std::size_t files, std::size_t problems, double seconds) {
  std::string line = "klreport: ";
  if (g_stop_signal != 0) line += std::string("stopped by ") + strsignal(g_stop_signal) + "; ";
  line += std::to_string(files) + " files: " + std::to_string(c[verdict_E::ok]) + " ok, " +
          std::to_string(c[verdict_E::report_error]) + " with errors, ";
  if (c[verdict_E::cut] != 0) line += std::to_string(c[verdict_E::cut]) + " cut, ";
  if (c[verdict_E::not_transcript] != 0) line += std::to_string(c[verdict_E::not_transcript]) + " not a transcript, ";
  line += std::to_string(c[verdict_E::unreadable] + problems) + " unreadable";
  if (c[verdict_E::unwritable] != 0) line += ", " + std::to_string(c[verdict_E::unwritable]) + " not written";
  if (c.lost != 0) line += ", " + std::to_string(c.lost) + " not reported";
  const std::size_t left = files - problems - c.received - c.lost;
  if (left != 0) line += ", " + std::to_string(left) + " not converted";
  // Counted above by what their index rows say.
  if (c.skipped != 0) line += "; " + std::to_string(c.skipped) + " skipped";
  char time[32];
  std::snprintf(time, sizeof time, "; %.1f s\n", seconds);
  return line + time;
}

int exit_status(const totals_s& c, std::size_t problems) {
  if (problems + c[verdict_E::unreadable] + c[verdict_E::unwritable] + c.lost != 0) return 2;
  return c[verdict_E::report_error] + c[verdict_E::cut] + c[verdict_E::not_transcript] != 0 ? 1 : 0;
}

// Makes DIR and the directories below it that the reports go to; false with
// `error` set when DIR is no directory then. A directory below it that cannot
// be made shows in each report that cannot be written.
bool make_directories(const std::string& out_dir, const std::vector<std::string>& below, std::string* error) {
  for (std::size_t slash = out_dir.find('/', 1); slash != std::string::npos; slash = out_dir.find('/', slash + 1)) {
    mkdir(out_dir.substr(0, slash).c_str(), 0777);
  }
  const int failure = mkdir(out_dir.c_str(), 0777) == 0 ? 0 : errno;
  struct stat s {};
  if (stat(out_dir.c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) {
    *error = out_dir + ": " + std::strerror(failure != 0 && failure != EEXIST ? failure : ENOTDIR);
    return false;
  }
  for (const std::string& d : below) mkdir((out_dir + "/" + d).c_str(), 0777);
  return true;
}

// The reports on disk before the batch says it is done: one sync of the
// output directory's file system for all of them, not one for each.
bool sync_reports(const std::string& out_dir) {
  const int fd = open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(__linux__)
  const bool synced = fd >= 0 && syncfs(fd) == 0;
#else
  const bool synced = fd >= 0;
  if (synced) sync();
#endif
  if (!synced)
    write_stderr("klreport: " + out_dir + ": the reports may not be on disk: " + std::strerror(errno) + "\n");
  if (fd >= 0) close(fd);
  return synced;
}

// The process id in the name of a temporary file of this host (see
// temporary_beside), else 0.
pid_t owner_of_temporary(const char* name, const std::string& host) {
  const std::string prefix = ".klreport-" + host + "-";
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
  const char* digits = name + prefix.size();
  char* end = nullptr;
  const long pid = std::strtol(digits, &end, 10);
  const bool shaped = end != digits && *digits != '-' && *digits != '+' && *end == '-' && std::strlen(end) == 7;
  return shaped && pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// The process `pid` runs: it exists and, where the system says so, is not a
// zombie that its parent has yet to reap (it writes no more).
bool runs(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
#if defined(__linux__)
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  char stat_text[512] = {};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const ssize_t got = read(fd, stat_text, sizeof stat_text - 1);
  close(fd);
  // "PID (COMMAND) STATE ...": the command may hold spaces and parentheses.
  const char* end = got > 0 ? std::strrchr(stat_text, ')') : nullptr;
  return end == nullptr || end[1] != ' ' || end[2] != 'Z';
#else
  return true;
#endif
}

// Removes the temporary files in DIR and the directories below it that the
// reports go to that processes of this host left when they were killed
// outright. Another host's are left alone: its processes are not ours to see.
void remove_stale_temporaries(const std::string& out_dir, const std::vector<std::string>& below) {
  const std::string host = host_name();
  for (std::size_t i = 0; i <= below.size(); ++i) {
    const std::string dir = i == 0 ? out_dir : out_dir + "/" + below[i - 1];
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = readdir(d)) {
      const pid_t pid = owner_of_temporary(e->d_name, host);
      if (pid != 0 && !runs(pid)) unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
  }
}

// Opens the index and reads what it says; false with `error` set.
bool open_batch_index(batch_s* batch, std::string* error) {
  batch->index = open_index(batch->options.out_dir + "/" + kIndexName, &batch->earlier, error);
  return batch->index >= 0;
}

bool start_workers(batch_s* batch, run_s* run, int* read_end, std::string* error) {
  void* shared = mmap(nullptr, sizeof(shared_s), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int fds[2];
#if defined(__linux__)
  const bool piped = pipe2(fds, O_CLOEXEC) == 0;
#else
  const bool piped =
      pipe(fds) == 0 && fcntl(fds[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(fds[1], F_SETFD, FD_CLOEXEC) == 0;
#endif
  if (shared == MAP_FAILED || !piped) {
    *error = std::string("cannot start the workers: ") + std::strerror(errno);
    return false;
  }
  batch->shared = new (shared) shared_s;
  batch->results = fds[1];
  const unsigned wanted = batch->options.jobs != 0 ? batch->options.jobs : cores();
  const std::size_t count = std::min<std::size_t>(wanted, batch->jobs.size());
  batch->workers = static_cast<std::uint32_t>(std::max<std::size_t>(count, 1));
  block_stop_signals(true);
  for (std::size_t w = 0; w < count; ++w) {
    const pid_t pid = start_worker(*batch, fds[0]);
    if (pid < 0) break;
    run->workers.push_back(pid);
  }
  block_stop_signals(false);
  close(fds[1]);
  *read_end = fds[0];
  if (run->workers.empty() && count != 0) {
    *error = std::string("cannot start the workers: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

int run_batch(const options_s& options) {
  const auto start = std::chrono::steady_clock::now();
  note_ignored_signals();
  catch_stop_signals(true);
  archive_s archive = collect_archive(options);
  for (const std::string& p : archive.problems) write_stderr(p);
  if (!archive.clashes.empty()) {
    for (const std::string& c : archive.clashes) write_stderr(c);
    write_stderr("klreport: nothing converted: give the clashing files other names or convert them apart\n");
    return 2;
  }
  std::string error;
  if (!make_directories(options.out_dir, archive.directories, &error)) {
    write_stderr("klreport: " + error + "\n");
    return 2;
  }

  remove_stale_temporaries(options.out_dir, archive.directories);

  batch_s batch{options, archive.jobs, {}, {}, {}};
  batch.mode = std::string("--") + options.mode->name + (options.salvage ? " --salvage" : "");
  batch.parent = getpid();
  for (const job_s& job : archive.jobs) batch.inputs.emplace_back(job.device, job.inode);
  std::sort(batch.inputs.begin(), batch.inputs.end());
  if (!open_batch_index(&batch, &error)) {
    write_stderr("klreport: " + error + "\n");
    return 2;
  }
  run_s run;
  run.received.assign(archive.jobs.size(), false);
  progress_s progress(isatty(STDERR_FILENO) != 0, archive.jobs.size());
  int read_end = -1;
  if (!start_workers(&batch, &run, &read_end, &error)) {
    write_stderr("klreport: " + error + "\n");
    return 2;
  }
  collect(batch, read_end, &run, &progress);
  close(read_end);
  finish(batch, &run, &progress);
  progress.clear();
  // What a worker killed outright left, now that none runs.
  remove_stale_temporaries(options.out_dir, archive.directories);
  close(batch.index);
  const bool indexed = rewrite_index(options.out_dir + "/" + kIndexName, &error);
  if (!indexed) write_stderr("klreport: " + error + "\n");
  const bool synced = sync_reports(options.out_dir);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t problems = archive.problems.size();
  write_stderr(total_line(run.totals, archive.jobs.size() + problems, problems, seconds));
  if (g_stop_signal != 0) {
    catch_stop_signals(false);
    raise(g_stop_signal);
  }
  return synced && indexed ? exit_status(run.totals, problems) : 2;
}

}  // namespace klreport_cli
