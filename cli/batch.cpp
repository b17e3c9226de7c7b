// A batch runs on worker threads, each converting files exactly as the
// single-file command does: runs of the library on different threads
// proceed at once, each in its thread's own state. Each worker takes its next
// run of files from an atomic counter: one add a run, no system call. A
// static share of the list would leave workers idle, as a maximal transcript
// costs a hundred typical ones and the big ones sit together in a sorted
// list. Runs are of neighbours, which share a directory, so that the workers
// meet less in one directory's lock, and shrink to single files towards the
// end, so that the workers finish together. A worker gathers what it found
// for up to 50 ms and hands it to the main thread in one piece, so that the
// main thread is not woken for every file; the main thread prints each
// file's lines, counts, and draws the progress line.
//
// The workers block the signals that stop a batch, which the main thread
// takes: the first stop signal makes the workers take no more files; each
// finishes the one it is on, so every report is whole or absent, and the
// batch says how far it got and ends by that signal. A second ends the
// process at once: the handler removes the named temporary files being
// written (a new report has no name until it is whole, where the file
// system can) and dies of it. A stop signal that was ignored when the batch
// started (nohup, a shell's background job) stays ignored. A broken standard
// error (SIGPIPE) stops the batch as a first stop signal does.
//
// A batch killed outright leaves the named temporary files it was writing.
// Their names carry the host and the process id, and the batch removes such
// files of processes of this host that no longer run, in the directories it
// writes to, before its work.
//
// Each report's writeback starts as it is written; after the last report,
// sync threads wait for the reports to reach the disk, and then every
// directory that got a new name is synced, so that exit 0 means every report
// and its name are on disk. Where the system holds little unwritten data of
// other processes, one sync of the file system does the same in less time;
// see syncs_s.
//
// Each worker appends a row to the index as a report gets its name, and the
// main thread writes the index anew at the end; see cli/batch_index.h.
#include "cli/batch.h"

#include <klreport/klreport_c.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/archive.h"
#include "cli/batch_index.h"
#include "cli/convert.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/progress.h"

namespace klreport_cli {
namespace {

enum class verdict_E : std::uint8_t { ok, report_error, cut, not_transcript, unreadable, unwritable };
constexpr int kVerdicts = 6;

struct record_s {
  std::uint32_t index = 0;            // of the job
  verdict_E verdict = verdict_E::ok;  // of a skipped file: what its index row says
  bool skipped = false;               // its report was there, made from this very input
  std::int32_t rows = 0;
  std::string messages;
  std::string line;  // the index row it appended, if any
};

constexpr std::uint32_t kLongestRun = 32;  // jobs a worker takes at once

struct totals_s {
  std::size_t by_verdict[kVerdicts] = {};
  std::size_t skipped = 0;
  std::size_t received = 0;
  std::size_t& operator[](verdict_E v) { return by_verdict[static_cast<int>(v)]; }
  std::size_t operator[](verdict_E v) const { return by_verdict[static_cast<int>(v)]; }
};

// Lock-free, so that the handler may set them and every thread read them.
std::atomic<int> g_stop_signal{0};  // the last one; the batch ends by it
std::atomic<int> g_stop_count{0};   // of stop signals, not SIGPIPE
std::atomic<int> g_stderr_broken{0};
static_assert(std::atomic<int>::is_always_lock_free, "set inside a signal handler");

// A second stop signal ends the process at once, its temporaries removed.
extern "C" void note_stop_signal(int signal_number) {
  g_stop_signal.store(signal_number);
  if (is_broken_pipe(signal_number)) {
    g_stderr_broken.store(1);  // every later line meets it again: not a second signal
  } else if (g_stop_count.fetch_add(1) != 0) {
    remove_live_temporaries();
    die_of(signal_number);
  }
}

bool stop_asked() { return g_stop_count.load(std::memory_order_relaxed) != 0 || g_stderr_broken.load() != 0; }

// The process id in the name of a temporary file of this host (see
// temporary_beside), else 0.
std::int64_t owner_of_temporary(const char* name, const std::string& host) {
  const std::string prefix = ".klreport-" + host + "-";
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
  const char* digits = name + prefix.size();
  char* end = nullptr;
  const long long pid = std::strtoll(digits, &end, 10);
  const bool shaped = end != digits && *digits != '-' && *digits != '+' && *end == '-' && std::strlen(end) == 7;
  return shaped && pid > 0 && pid <= INT32_MAX ? pid : 0;
}

// Removes the temporary files in `dir` that processes of this host left when
// they were killed outright. Another host's are left alone: its processes are
// not ours to see.
void remove_stale_temporaries(const std::string& dir) {
  const std::string host = host_name();
  std::vector<directory_entry_s> names;
  directory_s d;
  if (!d.open(dir, 0) || !d.entries(&names)) return;
  for (const directory_entry_s& e : names) {
    const std::int64_t pid = owner_of_temporary(e.name.c_str(), host);
    if (pid != 0 && !process_runs(pid)) remove_file((dir + "/" + e.name).c_str());
  }
}

// The directories below DIR that the reports go to. Each is made by the
// first worker with a report for it, its parent first, so that no serial
// pass over them comes before the first conversion; one that was there
// already is cleared of stale temporary files before its first report, and
// a new one holds none. A directory that cannot be made shows in each report
// that cannot be written.
class folders_s {
 public:
  static constexpr std::uint32_t kOutDir = ~std::uint32_t{0};  // DIR itself, made before

  folders_s(const std::string& out_dir, const std::vector<std::string>& below, const std::vector<job_s>& jobs)
      : out_dir_(out_dir), below_(below), parent_(below.size()), made_(new std::once_flag[below.size()]) {
    for (std::size_t d = 0; d < below.size(); ++d) {
      const std::size_t slash = below[d].rfind('/');
      parent_[d] = slash == std::string::npos ? kOutDir : find(below[d].substr(0, slash));
    }
    of_job_.reserve(jobs.size());
    std::string_view last;
    std::uint32_t last_index = kOutDir;
    for (const job_s& job : jobs) {
      const std::size_t start = std::min(out_dir.size() + 1, job.output.size());
      const std::size_t slash = job.output.rfind('/');
      const std::string_view relative =
          slash > start ? std::string_view(job.output).substr(start, slash - start) : std::string_view();
      if (relative != last || of_job_.empty()) last_index = find(std::string(relative));
      last = relative;
      of_job_.push_back(last_index);
    }
  }

  // Before the job `job` is converted; on any thread.
  void make_for(std::uint32_t job) const { make(of_job_[job]); }

 private:
  // The sorted list of `below_` (every directory after its parent) gives
  // the index; kOutDir for none.
  std::uint32_t find(const std::string& relative) const {
    const auto found = std::lower_bound(below_.begin(), below_.end(), relative);
    if (relative.empty() || found == below_.end() || *found != relative) return kOutDir;
    return static_cast<std::uint32_t>(found - below_.begin());
  }

  void make(std::uint32_t d) const {
    if (d == kOutDir) return;
    std::call_once(made_[d], [&] {
      make(parent_[d]);
      const std::string path = out_dir_ + "/" + below_[d];
      if (make_directory(path) == EEXIST) remove_stale_temporaries(path);
    });
  }

  const std::string& out_dir_;
  const std::vector<std::string>& below_;
  std::vector<std::uint32_t> parent_;
  std::vector<std::uint32_t> of_job_;
  std::unique_ptr<std::once_flag[]> made_;
};

// ---- the worker side

// What the workers hand the main thread, and how many have ended. It holds
// at most kMostWaiting records: a standard error that is not read (a pipe
// that is full, a terminal on hold) holds the workers up, as it holds up the
// single-file command, instead of the batch's memory growing by every file.
constexpr std::size_t kMostWaiting = 256;

struct mailbox_s {
  std::mutex lock;
  std::condition_variable arrived;
  std::condition_variable taken;
  std::vector<record_s> records;
  std::uint32_t ended = 0;
};

// The reports written and not yet on disk. Each report's writeback started
// as it was written; after the last report, sync threads, as many as the
// workers, wait for them in shares of what is left, so that no thread idles
// while another has many to wait for. They wait only then: on ext4 an
// fdatasync during the conversion makes the journal hold up the creation and
// naming of the next reports, and the conversion took two to three times as
// long, for an end no earlier (bench/README.md).
//
// On ext4 each fdatasync of a report whose journal commit is done asks the
// disk to flush its cache (hundreds of flushes for 3,000 reports, however
// many threads ask), where one sync of the file system commits once and
// flushes once: 12 to 27 % less for the whole batch on a virtual disk
// (bench/README.md). That sync also waits for every other process's
// unwritten data on the file system, so it is taken only where the system
// holds at most kDirtyPerReport bytes of it for each report (the reports'
// own data is on its way by then, not counted as unwritten), and only where
// every report is on DIR's file system, of a kind that open_file_system
// knows to sync whole. It is opened before the first report, so that the
// sync says every writeback error from then on, even one that another
// process's sync saw first.
constexpr std::uint64_t kDirtyPerReport = 4096;

struct syncs_s {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::uint32_t> waiting;  // jobs
  bool closed = false;                 // no more come
  bool whole = false;                  // one sync of the file system instead
  int file_system = -1;                // of DIR, for that sync
  std::size_t count = 0;               // of threads asked for
  std::vector<std::thread> threads;

  syncs_s() = default;
  syncs_s(const syncs_s&) = delete;
  syncs_s& operator=(const syncs_s&) = delete;
  ~syncs_s() {
    if (file_system >= 0) close_file(file_system);
  }
};

struct batch_s {
  batch_s(const options_s& o, const archive_s& a)
      : options(o), jobs(a.jobs), folders(o.out_dir, a.directories, a.jobs) {}
  const options_s& options;
  const std::vector<job_s>& jobs;
  folders_s folders;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> inputs;  // sorted
  index_rows earlier;                                           // the index as the batch found it
  std::string mode;                                             // as the index says it: "--csv --salvage"
  std::uint32_t workers = 0;
  std::atomic<std::uint32_t> next{0};  // the next job to take
  mailbox_s mailbox;
  int index = -1;                     // the index, open for appending
  std::uint64_t index_size = 0;       // as open_index left it
  unsigned new_mode = 0;              // of a new report: the file-creation mask asked once
  std::atomic<bool> unsynced{false};  // a report that may not be on disk
  syncs_s syncs;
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
index_row_s row_of(const batch_s& batch, const job_s& job, const file_status_s& s) {
  index_row_s row;
  row.input = job.input;
  row.report = below_out_dir(batch, job);
  row.size = std::to_string(s.size);
  row.mtime = utc_text(s.mtime_seconds, s.mtime_nanoseconds);
  row.mode = batch.mode;
  row.version = klreport_version();
  return row;
}

// The report of `job` may be left as it is: it is there, and the index row
// it was made with says it was made from the input as it is now, by this
// mode, flags and version.
const index_row_s* trusted_row(const batch_s& batch, const job_s& job, const file_status_s& input,
                               const file_status_s& report) {
  if (!report.regular || report.size == 0) return nullptr;  // what a crash of the machine may leave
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
bool check_existing(const batch_s& batch, const job_s& job, const file_status_s& input, record_s* h) {
  std::string* messages = &h->messages;
  file_status_s s;
  if (!status_of(job.output, &s)) return true;
  if (std::binary_search(batch.inputs.begin(), batch.inputs.end(), std::make_pair(s.volume, s.file))) {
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

// A worker's records not yet handed over.
class records_s {
 public:
  explicit records_s(mailbox_s* mailbox) : mailbox_(mailbox), sent_(std::chrono::steady_clock::now()) {}

  void add(record_s record) {
    held_.push_back(std::move(record));
    if (held_.size() >= kMostWaiting / 4 || std::chrono::steady_clock::now() - sent_ >= std::chrono::milliseconds(50))
      flush(false);
  }

  // With `last`, the worker ends: the main thread counts it.
  void flush(bool last) {
    {
      std::unique_lock<std::mutex> hold(mailbox_->lock);
      // A stop is seen within 100 ms.
      while (!stop_asked() && mailbox_->records.size() >= kMostWaiting) {
        mailbox_->taken.wait_for(hold, std::chrono::milliseconds(100));
      }
      for (record_s& r : held_) mailbox_->records.push_back(std::move(r));
      if (last) ++mailbox_->ended;
    }
    mailbox_->arrived.notify_one();
    held_.clear();
    sent_ = std::chrono::steady_clock::now();
  }

 private:
  mailbox_s* mailbox_;
  std::vector<record_s> held_;
  std::chrono::steady_clock::time_point sent_;
};

// Takes the next run of jobs, [*first, *end): a quarter of each worker's
// share of what is left, at most kLongestRun, at least one.
bool claim(batch_s* batch, std::uint32_t* first, std::uint32_t* end) {
  const std::uint32_t total = static_cast<std::uint32_t>(batch->jobs.size());
  std::uint32_t next = batch->next.load();
  std::uint32_t run = 0;
  do {
    if (next >= total) return false;
    run = std::max(1U, std::min(kLongestRun, (total - next) / (4 * batch->workers)));
  } while (!batch->next.compare_exchange_weak(next, next + run));
  *first = next;
  *end = next + run;
  return true;
}

// What a worker keeps from file to file: the input's buffer, and the
// reports of its run of files, handed to the sync threads after the run.
struct worker_s {
  std::string buffer;
  std::vector<std::uint32_t> written;
};

// A row that did not go in whole leaves the index to be read back at the end.
void append(const batch_s& batch, const index_row_s& row, record_s* h) {
  h->line = index_line(row);
  append_line(batch.index, h->line);
}

void convert_job(const batch_s& batch, std::uint32_t index, worker_s* worker, records_s* records) {
  const job_s& job = batch.jobs[index];
  record_s h;
  h.index = index;
  batch.folders.make_for(index);
  file_status_s input;
  status_of(job.input, &input);  // a file that is gone gives its reason in the conversion
  index_row_s row = row_of(batch, job, input);
  if (!check_existing(batch, job, input, &h)) {
    if (!h.skipped) append(batch, row, &h);
    return records->add(std::move(h));
  }
  // Not synced in the conversion: the sync threads take the report.
  // check_existing has refused every input of the batch as an output.
  care_s care;
  care.sync = false;
  care.batch = true;
  care.new_mode = batch.new_mode;
  care.refuse_input = false;
  care.regular_only = true;  // what was listed as a file may be a FIFO by now
  care.buffer = &worker->buffer;
  conversion_s c = convert(job.input, job.output, *batch.options.mode, batch.options.salvage, care);
  h.verdict = verdict_of(c.outcome);
  h.rows = c.rows;
  if (h.verdict != verdict_E::unreadable && h.verdict != verdict_E::unwritable) worker->written.push_back(index);
  // The report has its name now: its row follows it.
  fill_row(h.verdict, c, job.input, &row);
  append(batch, row, &h);
  h.messages = std::move(c.messages);
  records->add(std::move(h));
}

void hand_to_sync(batch_s* batch, worker_s* worker) {
  if (worker->written.empty()) return;
  syncs_s& s = batch->syncs;
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    s.waiting.insert(s.waiting.end(), worker->written.begin(), worker->written.end());
  }
  worker->written.clear();
}

// A stop signal or a broken standard error: the workers take no more files.
void work(batch_s* batch) {
  records_s records(&batch->mailbox);
  worker_s worker;
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  while (!stop_asked() && claim(batch, &first, &end)) {
    for (std::uint32_t i = first; i < end && !stop_asked(); ++i) convert_job(*batch, i, &worker, &records);
    hand_to_sync(batch, &worker);
  }
  records.flush(true);
}

// Where a sync puts nothing on a disk (a file system in memory), a report
// needs none: asked once for each directory in a row of the same.
class sync_need_s {
 public:
  bool of(const std::string& report) {
    const std::size_t slash = report.rfind('/');
    if (report.compare(0, slash, dir_) != 0 || slash != dir_.size()) {
      dir_.assign(report, 0, slash);
      needed_ = keeps_on_disk(dir_);
    }
    return needed_;
  }

 private:
  std::string dir_{"\n"};  // no directory's name
  bool needed_ = true;
};

// A sync thread: once the workers have ended, takes its share of the
// waiting reports until none wait. A stop signal does not stop it: the
// reports made are whole, and go to the disk whole.
void sync_reports(batch_s* batch) {
  syncs_s& s = batch->syncs;
  const std::size_t threads = std::max<std::size_t>(1, s.count);
  sync_need_s need;
  std::vector<std::uint32_t> taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(s.lock);
      s.arrived.wait(hold, [&] { return s.closed; });
      if (s.whole || s.waiting.empty()) return;
      const std::size_t share = std::max<std::size_t>(1, s.waiting.size() / threads);
      taken.assign(s.waiting.end() - static_cast<std::ptrdiff_t>(share), s.waiting.end());
      s.waiting.resize(s.waiting.size() - share);
    }
    for (const std::uint32_t i : taken) {
      const std::string& report = batch->jobs[i].output;
      if (!need.of(report) || sync_path(report, false) || batch->unsynced.exchange(true)) continue;
      write_stderr("klreport: " + report + ": the report may not be on disk: " + std::strerror(errno) + "\n");
    }
  }
}

// Whether every report in `jobs` is on the file system of DIR: one below a
// directory that another file system is mounted on needs its own syncs.
bool on_out_dir_file_system(const batch_s& batch, const std::vector<std::uint32_t>& jobs) {
  file_status_s out;
  if (!status_of(batch.options.out_dir, &out)) return false;
  std::set<std::string> seen;
  std::string last{"\n"};  // no directory's name
  for (const std::uint32_t i : jobs) {
    const std::string& report = batch.jobs[i].output;
    const std::size_t slash = report.rfind('/');
    if (slash == last.size() && report.compare(0, slash, last) == 0) continue;
    last.assign(report, 0, slash);
    if (!seen.insert(last).second) continue;
    file_status_s s;
    if (!status_of(last, &s) || s.volume != out.volume) return false;
  }
  return true;
}

// After the workers: waits for the reports still on their way to the disk.
void finish_syncs(batch_s* batch) {
  syncs_s& s = batch->syncs;
  {
    const std::lock_guard<std::mutex> hold(s.lock);
    if (s.count != 0 && s.file_system >= 0) {
      const std::uint64_t dirty = dirty_bytes();
      s.whole = dirty != kNoDirtyCount && dirty <= kDirtyPerReport * s.waiting.size() &&
                on_out_dir_file_system(*batch, s.waiting);
    }
    s.closed = true;
  }
  s.arrived.notify_all();
  for (std::thread& t : s.threads) t.join();
  // None started: the reports wait here.
  if (s.threads.empty()) sync_reports(batch);
}

// ---- the main thread

struct run_s {
  std::vector<std::thread> workers;
  std::vector<bool> received;
  std::vector<bool> named;         // the report got its name in this batch
  std::vector<std::string> lines;  // the index rows appended, by job
  std::uint64_t appended = 0;      // their bytes
  totals_s totals;
};

std::string file_lines(const job_s& job, const record_s& h, bool quiet) {
  if (quiet && h.verdict == verdict_E::ok) return "";
  if (h.verdict != verdict_E::ok || h.skipped) return h.messages;
  return "klreport: " + job.input + ": ok, " + std::to_string(h.rows) + " rows\n" + h.messages;
}

void take_record(const batch_s& batch, record_s& h, run_s* run, progress_s* progress) {
  if (h.index >= batch.jobs.size() || run->received[h.index]) return;
  run->received[h.index] = true;
  run->appended += h.line.size();
  run->lines[h.index] = std::move(h.line);
  run->named[h.index] = !h.skipped && h.verdict != verdict_E::unreadable && h.verdict != verdict_E::unwritable;
  ++run->totals.received;
  ++run->totals[h.verdict];
  if (h.skipped) ++run->totals.skipped;
  progress->print(file_lines(batch.jobs[h.index], h, batch.options.quiet));
  progress->step();
}

// Takes the workers' records until every worker has ended; a signal is seen
// within 100 ms, as the progress line is redrawn.
void collect(batch_s* batch, run_s* run, progress_s* progress) {
  mailbox_s& m = batch->mailbox;
  std::vector<record_s> taken;
  for (bool all_ended = false; !all_ended;) {
    {
      std::unique_lock<std::mutex> hold(m.lock);
      m.arrived.wait_for(hold, std::chrono::milliseconds(100),
                         [&] { return !m.records.empty() || m.ended == run->workers.size(); });
      taken.swap(m.records);
      all_ended = m.ended == run->workers.size();
    }
    m.taken.notify_all();
    for (record_s& r : taken) take_record(*batch, r, run, progress);
    taken.clear();
  }
  for (std::thread& t : run->workers) t.join();
}

std::string total_line(const totals_s& c, std::size_t files, std::size_t problems, double seconds) {
  std::string line = "klreport: ";
  if (g_stop_signal.load() != 0) line += "stopped by " + signal_name(g_stop_signal.load()) + "; ";
  line += std::to_string(files) + " files: " + std::to_string(c[verdict_E::ok]) + " ok, " +
          std::to_string(c[verdict_E::report_error]) + " with errors, ";
  if (c[verdict_E::cut] != 0) line += std::to_string(c[verdict_E::cut]) + " cut, ";
  if (c[verdict_E::not_transcript] != 0) line += std::to_string(c[verdict_E::not_transcript]) + " not a transcript, ";
  line += std::to_string(c[verdict_E::unreadable] + problems) + " unreadable";
  if (c[verdict_E::unwritable] != 0) line += ", " + std::to_string(c[verdict_E::unwritable]) + " not written";
  const std::size_t left = files - problems - c.received;
  if (left != 0) line += ", " + std::to_string(left) + " not converted";
  // Counted above by what their index rows say.
  if (c.skipped != 0) line += "; " + std::to_string(c.skipped) + " skipped";
  char time[32];
  std::snprintf(time, sizeof time, "; %.1f s\n", seconds);
  return line + time;
}

int exit_status(const totals_s& c, std::size_t problems) {
  if (problems + c[verdict_E::unreadable] + c[verdict_E::unwritable] != 0) return 2;
  return c[verdict_E::report_error] + c[verdict_E::cut] + c[verdict_E::not_transcript] != 0 ? 1 : 0;
}

// Makes DIR and the directories above it; false with `error` set when DIR is
// no directory then. `*existed`: whether DIR was there already.
bool make_out_dir(const std::string& out_dir, bool* existed, std::string* error) {
  for (std::size_t slash = out_dir.find_first_of(kPathSeparators, 1); slash != std::string::npos;
       slash = out_dir.find_first_of(kPathSeparators, slash + 1)) {
    make_directory(out_dir.substr(0, slash));
  }
  const int failure = make_directory(out_dir);
  file_status_s s;
  if (!status_of(out_dir, &s) || !s.directory) {
    *error = out_dir + ": " + std::strerror(failure != 0 && failure != EEXIST ? failure : ENOTDIR);
    return false;
  }
  *existed = failure != 0;
  return true;
}

// Every report, the index and every name on disk in one sync of DIR's file
// system, which holds them all, through the handle opened before the first
// report.
bool sync_out_dir_file_system(const batch_s& batch) {
  if (sync_file_system(batch.syncs.file_system)) return true;
  write_stderr("klreport: " + batch.options.out_dir + ": the reports may not be on disk: " + std::strerror(errno) +
               "\n");
  return false;
}

// The names on disk: each directory that got a new report, and DIR, which
// got the index, synced on as many threads as the batch has workers.
bool sync_directories(const batch_s& batch, const run_s& run) {
  if (batch.syncs.whole) return sync_out_dir_file_system(batch);
  std::set<std::string> names{batch.options.out_dir};
  for (std::size_t i = 0; i < batch.jobs.size(); ++i) {
    if (!run.named[i]) continue;
    const std::string& out = batch.jobs[i].output;
    names.insert(out.substr(0, out.rfind('/')));
  }
  const std::vector<std::string> dirs(names.begin(), names.end());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto sync_some = [&] {
    for (std::size_t i = next++; i < dirs.size(); i = next++) {
      if (keeps_on_disk(dirs[i]) && !sync_path(dirs[i], true) && !failed.exchange(true)) {
        write_stderr("klreport: " + dirs[i] + ": the reports may not be on disk: " + std::strerror(errno) + "\n");
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::uint32_t w = 1; w < std::min<std::size_t>(batch.workers, dirs.size()); ++w) threads.emplace_back(sync_some);
  sync_some();
  for (std::thread& t : threads) t.join();
  return !failed.load();
}

// Opens the index and reads what it says; false with `error` set.
bool open_batch_index(batch_s* batch, std::string* error) {
  batch->index = open_index(batch->options.out_dir + "/" + kIndexName, &batch->earlier, &batch->index_size, error);
  return batch->index >= 0;
}

// The index written anew at the end. Where the file grew by just the rows
// this batch appended, they and the rows it was found with are the whole of
// it, and it is not read back: for an archive that is most of the batch's
// serial end. Otherwise (another process appended, a row did not go in
// whole) what the file holds decides.
bool finish_batch_index(const batch_s& batch, const run_s& run, std::string* error) {
  const std::string path = batch.options.out_dir + "/" + kIndexName;
  file_status_s s;
  const bool alone =
      batch.index_size != kUnknownSize && status_of(batch.index, &s) && s.size == batch.index_size + run.appended;
  close_file(batch.index);
  bool written = false;
  if (alone) {
    std::vector<appended_s> appended;
    appended.reserve(batch.jobs.size());
    for (std::size_t i = 0; i < batch.jobs.size(); ++i) {
      if (run.lines[i].empty()) continue;
      appended.push_back(
          {std::string_view(batch.jobs[i].output).substr(batch.options.out_dir.size() + 1), run.lines[i]});
    }
    written = write_index(path, batch.earlier, std::move(appended), error);
  } else {
    written = rewrite_index(path, error);
  }
  // One sync of the file system takes the index with the reports.
  return written && (batch.syncs.whole || sync_path(path, false));
}

bool start_workers(batch_s* batch, run_s* run, std::string* error) {
  const unsigned wanted = batch->options.jobs != 0 ? batch->options.jobs : cores();
  const std::size_t count = std::min<std::size_t>(wanted, batch->jobs.size());
  batch->workers = static_cast<std::uint32_t>(std::max<std::size_t>(count, 1));
  block_stop_signals(true);
  // The sync threads, made with the stop signals blocked as the workers
  // are; the batch does without those it cannot start.
  batch->syncs.count = keeps_on_disk(batch->options.out_dir) ? count : 0;
  for (std::size_t w = 0; w < batch->syncs.count; ++w) {
    try {
      batch->syncs.threads.emplace_back(sync_reports, batch);
    } catch (const std::system_error&) {
      break;
    }
  }
  for (std::size_t w = 0; w < count; ++w) {
    try {
      run->workers.emplace_back(work, batch);
    } catch (const std::system_error& e) {
      if (run->workers.empty()) *error = std::string("cannot start the workers: ") + e.what();
      break;
    }
  }
  block_stop_signals(false);
  return !run->workers.empty() || count == 0;
}

}  // namespace

int run_batch(const options_s& options) {
  const auto start = std::chrono::steady_clock::now();
  note_stop_signals();
  catch_stop_signals(note_stop_signal);
  archive_s archive = collect_archive(options);
  for (const std::string& p : archive.problems) write_stderr(p);
  if (!archive.clashes.empty()) {
    for (const std::string& c : archive.clashes) write_stderr(c);
    write_stderr("klreport: nothing converted: give the clashing files other names or convert them apart\n");
    return 2;
  }
  std::string error;
  bool existed = false;
  if (!make_out_dir(options.out_dir, &existed, &error)) {
    write_stderr("klreport: " + error + "\n");
    return 2;
  }
  if (existed) remove_stale_temporaries(options.out_dir);

  batch_s batch(options, archive);
  batch.mode = std::string("--") + options.mode->name + (options.salvage ? " --salvage" : "");
  batch.new_mode = new_file_mode();  // before the threads: it sets the mask to ask it
  batch.syncs.file_system = open_file_system(options.out_dir);
  for (const job_s& job : archive.jobs) batch.inputs.emplace_back(job.volume, job.file);
  std::sort(batch.inputs.begin(), batch.inputs.end());
  if (!open_batch_index(&batch, &error)) {
    write_stderr("klreport: " + error + "\n");
    return 2;
  }
  run_s run;
  run.received.assign(archive.jobs.size(), false);
  run.named.assign(archive.jobs.size(), false);
  run.lines.resize(archive.jobs.size());
  progress_s progress(standard_error_is_terminal(), archive.jobs.size());
  if (!start_workers(&batch, &run, &error)) {
    finish_syncs(&batch);
    write_stderr("klreport: " + error + "\n");
    return 2;
  }
  collect(&batch, &run, &progress);
  finish_syncs(&batch);
  progress.clear();
  const bool indexed = finish_batch_index(batch, run, &error);
  if (!indexed) {
    const std::string index = options.out_dir + "/" + kIndexName;
    write_stderr("klreport: " + (error.empty() ? index + ": " + std::strerror(errno) : error) + "\n");
  }
  const bool synced = sync_directories(batch, run) && !batch.unsynced.load();

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::size_t problems = archive.problems.size();
  write_stderr(total_line(run.totals, archive.jobs.size() + problems, problems, seconds));
  if (g_stop_signal.load() != 0) {
    catch_stop_signals(nullptr);
    std::raise(g_stop_signal.load());
  }
  return synced && indexed ? exit_status(run.totals, problems) : 2;
}

}  // namespace klreport_cli
