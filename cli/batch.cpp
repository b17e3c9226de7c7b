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
#include "cli/batch.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/archive.h"
#include "cli/convert.h"
#include "cli/progress.h"

namespace klreport_cli {
namespace {

enum class verdict_E : std::uint8_t { ok, report_error, unreadable, unwritable, skipped };

struct record_header_s {
  std::uint32_t index;  // of the job
  verdict_E verdict;
  std::int32_t rows;
  std::uint32_t length;  // of the messages that follow
};

constexpr std::size_t kMostMessages = PIPE_BUF - sizeof(record_header_s);
constexpr std::uint32_t kLongestRun = 32;  // jobs a worker takes at once

struct totals_s {
  std::size_t by_verdict[5] = {};
  std::size_t received = 0;
  std::size_t lost = 0;  // taken by a worker that ended before it reported them
  std::size_t& operator[](verdict_E v) { return by_verdict[static_cast<int>(v)]; }
  std::size_t operator[](verdict_E v) const { return by_verdict[static_cast<int>(v)]; }
};

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_stop_count = 0;

extern "C" void note_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
  g_stop_count = g_stop_count + 1;
}

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};

// No SA_RESTART: a signal ends the parent's wait for a record.
void catch_stop_signals(bool on) {
  struct sigaction action {};
  action.sa_handler = on ? note_stop_signal : SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int s : kStopSignals) sigaction(s, &action, nullptr);
}

void block_stop_signals(bool on) {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

unsigned cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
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
  std::uint32_t workers = 0;
  shared_s* shared = nullptr;
  int results = -1;  // write end of the records' pipe
};

// Before the conversion: a report that is there already, and a report name
// that is another input of the batch, which is never written.
bool check_existing(const batch_s& batch, const job_s& job, verdict_E* verdict, std::string* messages) {
  struct stat s {};
  if (stat(job.output.c_str(), &s) != 0) return true;
  if (std::binary_search(batch.inputs.begin(), batch.inputs.end(), std::make_pair(s.st_dev, s.st_ino))) {
    *verdict = verdict_E::unwritable;
    *messages = "klreport: " + job.output + ": is an input of this batch; it is not overwritten\n";
    return false;
  }
  // A report is renamed into place whole, so one that is there is complete;
  // an empty one is what a crash of the machine can leave, and is made again.
  if (!batch.options.skip_existing || !S_ISREG(s.st_mode) || s.st_size == 0) return true;
  *verdict = verdict_E::skipped;
  *messages = "klreport: " + job.input + ": skipped, " + job.output + " is there\n";
  return false;
}

verdict_E verdict_of(outcome_E outcome) {
  switch (outcome) {
    case outcome_E::ok: return verdict_E::ok;
    case outcome_E::report_error:
    case outcome_E::cut:
    case outcome_E::not_transcript: return verdict_E::report_error;
    case outcome_E::unreadable: return verdict_E::unreadable;
    case outcome_E::unwritable: break;
  }
  return verdict_E::unwritable;
}

// A worker's records not yet sent.
class records_s {
 public:
  explicit records_s(int fd) : fd_(fd), sent_(std::chrono::steady_clock::now()) {}

  void add(std::uint32_t index, verdict_E verdict, std::int32_t rows, std::string messages) {
    if (messages.size() > kMostMessages) messages = messages.substr(0, kMostMessages - 4) + "...\n";
    record_header_s header{};  // padding and all: the bytes go into the pipe
    header.index = index;
    header.verdict = verdict;
    header.rows = rows;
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
  verdict_E verdict = verdict_E::ok;
  std::string messages;
  if (!check_existing(batch, job, &verdict, &messages)) return records->add(index, verdict, 0, messages);
  // Not synced one by one: the batch syncs the file system once at its end.
  // check_existing has refused every input of the batch as an output.
  care_s care;
  care.sync = false;
  care.refuse_input = false;
  care.regular_only = true;  // what was listed as a file may be a FIFO by now
  const conversion_s c = convert(job.input, job.output, *batch.options.mode, batch.options.salvage, care);
  records->add(index, verdict_of(c.outcome), c.rows, c.messages);
}

bool stopped(const batch_s& batch) { return batch.shared->stop.load(std::memory_order_relaxed) != 0; }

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
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(read_end);
  catch_stop_signals(false);
  // A parent killed outright takes its workers with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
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
  const bool error = h.verdict != verdict_E::ok && h.verdict != verdict_E::skipped;
  if (quiet && !error) return "";
  if (h.verdict != verdict_E::ok) return messages;
  return "klreport: " + job.input + ": ok, " + std::to_string(h.rows) + " rows\n" + messages;
}

void take_record(const batch_s& batch, const record_header_s& h, const std::string& messages, run_s* run,
                 progress_s* progress) {
  if (h.index >= batch.jobs.size() || run->received[h.index]) return;
  run->received[h.index] = true;
  ++run->totals.received;
  ++run->totals[h.verdict];
  progress->print(file_lines(batch.jobs[h.index], h, messages, batch.options.quiet));
  progress->step();
}

// A stop signal: the workers take no more files. A second one: they are
// killed where they are (a temporary file may be left then).
void pass_on_stop(const batch_s& batch, run_s* run) {
  if (g_stop_count == 0) return;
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
  for (std::size_t i = 0; i < batch.jobs.size() && g_stop_count == 0; ++i) {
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
          std::to_string(c[verdict_E::report_error]) + " with errors, " +
          std::to_string(c[verdict_E::unreadable] + problems) + " unreadable";
  if (c[verdict_E::unwritable] != 0) line += ", " + std::to_string(c[verdict_E::unwritable]) + " not written";
  if (c.lost != 0) line += ", " + std::to_string(c.lost) + " not reported";
  if (c[verdict_E::skipped] != 0) line += ", " + std::to_string(c[verdict_E::skipped]) + " skipped";
  const std::size_t left = files - problems - c.received - c.lost;
  if (left != 0) line += ", " + std::to_string(left) + " not converted";
  char time[32];
  std::snprintf(time, sizeof time, "; %.1f s\n", seconds);
  return line + time;
}

int exit_status(const totals_s& c, std::size_t problems) {
  if (problems + c[verdict_E::unreadable] + c[verdict_E::unwritable] + c.lost != 0) return 2;
  return c[verdict_E::report_error] != 0 ? 1 : 0;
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
  const bool synced = fd >= 0 && syncfs(fd) == 0;
  if (!synced)
    write_stderr("klreport: " + out_dir + ": the reports may not be on disk: " + std::strerror(errno) + "\n");
  if (fd >= 0) close(fd);
  return synced;
}

bool start_workers(batch_s* batch, run_s* run, int* read_end, std::string* error) {
  void* shared = mmap(nullptr, sizeof(shared_s), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  int fds[2];
  if (shared == MAP_FAILED || pipe2(fds, O_CLOEXEC) != 0) {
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

  batch_s batch{options, archive.jobs, {}, 0, nullptr, -1};
  for (const job_s& job : archive.jobs) batch.inputs.emplace_back(job.device, job.inode);
  std::sort(batch.inputs.begin(), batch.inputs.end());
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
  const bool synced = sync_reports(options.out_dir);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t problems = archive.problems.size();
  write_stderr(total_line(run.totals, archive.jobs.size() + problems, problems, seconds));
  if (g_stop_signal != 0) {
    catch_stop_signals(false);
    raise(g_stop_signal);
  }
  return synced ? exit_status(run.totals, problems) : 2;
}

}  // namespace klreport_cli
