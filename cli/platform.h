// What the command does differently on POSIX systems and on Windows: the
// arguments, the standard streams, interruption, the file calls behind
// reading the transcript and replacing an output file, and what a batch
// needs besides (walking directories, its index, its stop signals). File
// names are UTF-8 on both; on Windows they go to the system as UTF-16.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace klreport_cli {

// Before anything else in main: on Windows the arguments as UTF-8 (not in
// the 8-bit code page, and not expanded as wildcards) and standard input and
// output in binary mode, so that CR LF goes through byte for byte; on POSIX
// systems a write past a file-size limit fails with EFBIG instead of killing
// the process. On both, each closed standard stream gets a descriptor that
// fails every read and write, so that no file opened later takes its number.
void prepare_process(int* argc, char*** argv);

// What the command asks of a file: its kind, its permissions, and which file
// it is (`volume` and `file` tell two files apart, hard links being one).
struct file_status_s {
  bool directory = false;
  bool regular = false;
  bool fifo = false;
  unsigned mode = 0;
  std::uint64_t owner = 0;  // user id; 0 on Windows
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;              // in bytes
  std::int64_t mtime_seconds = 0;      // of the last change of its data: since 1970, UTC
  std::int32_t mtime_nanoseconds = 0;  // below the second
};

// Status of an open descriptor, or of the file at `path`; false with errno
// set when there is none.
bool status_of(int fd, file_status_s* status);
bool status_of(const std::string& path, file_status_s* status);

bool same_file(const file_status_s& a, const file_status_s& b);

// Opens `path` for reading, not inherited by child processes; -1 with errno
// set on failure. Where a directory cannot be opened, EISDIR says why. The
// open does not wait: a FIFO put in place of a file opens at once, and what
// the descriptor is, fstat tells (status_of). Only a FIFO with
// `wait_for_fifo` is opened again, waiting for its writer as a read of it
// would, and must be the same FIFO; without, it stays without waiting and
// reads nothing. Every descriptor returned blocks in its reads.
int open_for_reading(const std::string& path, bool wait_for_fifo);

// Opens `path` for writing in place ("wb"); nullptr with errno set.
std::FILE* open_in_place(const std::string& path);

// Opens the existing regular file `path` for writing, without truncating
// it: exactly when a shell's ">" could write it. -1 with errno set, also
// when it is no longer the regular file `status` describes.
int open_for_rewriting(const std::string& path, const file_status_s& status);

// Whether a new file renamed over `path` takes its place as the user would
// have it: the file is the user's own and its directory lets the user add
// and remove names. Otherwise a rename would make the user the owner of
// another's file, or is not allowed.
bool may_replace(const std::string& path, const file_status_s& status);

// Empties the file `to` and copies all of `from` into it from the start;
// with `sync`, puts it on disk. false with errno set.
bool rewrite_file(int from, int to, bool sync);

// Closes a descriptor of open_for_rewriting.
void close_file(int fd);

// The pattern of a temporary file in the directory of `target`, for
// create_temporary. On POSIX systems its name is ".klreport-HOST-PID-XXXXXX",
// so that a later batch can tell the temporaries of processes on this host
// that ended without removing them (killed outright) from those of runs
// still going or of another host sharing the directory.
std::string temporary_beside(const std::string& target);

// This host's name as temporary files carry it: characters other than
// letters, digits, '.', '-' and '_' made '_'.
std::string host_name();

// Creates and opens a new file from `pattern`, whose last six characters
// "XXXXXX" it replaces; -1 with errno set.
int create_temporary(char* pattern);

// Gives the written file `fd` the permissions `mode` and, with `sync`, puts
// it on disk.
bool finish_file(int fd, unsigned mode, bool sync);

// Moves the file `from` over `to` in one step; false with errno set.
bool replace_file(const char* from, const char* to);

// Removes `path`; on POSIX systems safe inside a signal handler.
void remove_file(const char* path);

// The file a write to `path` lands in: the target of a symbolic link.
std::string resolved(const std::string& path);

// Permissions of a new file under the process's file-creation mask.
unsigned new_file_mode();

// Calls `handler` on every signal that would end the process and can be
// caught: on POSIX systems SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE,
// SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, the
// system's others (SIGPOLL, SIGPWR, ...) and the real-time ones; on Windows
// SIGINT, SIGTERM and SIGBREAK. A signal the process ignored when it
// started (looked at on the first call) stays ignored. While the handler runs the
// others wait; it ends with die_of. nullptr puts back what each did before
// (its default, or a handler of the caller's own).
void on_interruption(void (*handler)(int));

// Whether `signal_number`, one of on_interruption's, was ignored when the
// process started, as under nohup or trap '': it is left so. SIGXFSZ counts
// as ignored, which prepare_process makes it.
bool ignored_at_start(int signal_number);

// Ends the process of `signal_number` as its default would; safe inside a
// signal handler.
[[noreturn]] void die_of(int signal_number);

// With `hold`, the signals of on_interruption wait until the call without
// it, which restores the mask the first found: between creating a file and
// noting it for the handler, no signal may come.
void hold_interruptions(bool hold);

// ---- What a batch needs besides: walking directories, making and syncing
// them, the index's file calls, its stop signals and its workers.

// The characters that end a path component: '/' on POSIX systems; '/' and
// '\\' on Windows.
#if defined(_WIN32)
inline constexpr char kPathSeparators[] = "/\\";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

// Whether `path` names a file from the root (or, on Windows, from a drive)
// rather than from the working directory.
bool is_absolute(const std::string& path);

// Whether the file name `name` matches the glob `pattern` ('*', '?' and
// bracket expressions, byte by byte); a leading '.' only matches a '.' in the
// pattern, so that hidden files and the command's temporaries are left out.
bool name_matches(const std::string& pattern, const std::string& name);

enum class entry_kind_E : std::uint8_t { regular, directory, unknown };

// An entry of a directory. `unknown` is a symbolic link, or an entry whose
// type the directory does not tell: its status says what it is.
struct directory_entry_s {
  std::string name;
  entry_kind_E kind = entry_kind_E::unknown;
  std::uint64_t file = 0;  // the file's number where the directory tells it, else 0
};

// A directory open for reading its names.
class directory_s {
 public:
  directory_s() = default;
  directory_s(const directory_s&) = delete;
  directory_s& operator=(const directory_s&) = delete;
  ~directory_s();

  // Opens the directory `path`, on the volume `volume`; false with errno set.
  bool open(const std::string& path, std::uint64_t volume);

  // Its entries without "." and "..", sorted by name, so that a batch always
  // meets them in one order; false with errno set. Called once.
  bool entries(std::vector<directory_entry_s>* names);

  // The status of its entry `name`, links followed; false with errno set
  // (ELOOP for a loop of links).
  bool status_of_entry(const std::string& name, file_status_s* status) const;

  // Which file the regular entry `e` is, as status_of says it: from the
  // directory where it tells, else asked of the file; {0, 0} when it cannot
  // be told.
  void identify(const directory_entry_s& e, std::uint64_t* volume, std::uint64_t* file) const;

 private:
  std::string path_;
  std::uint64_t volume_ = 0;
  int fd_ = -1;             // POSIX: the DIR's descriptor, for the status of its entries
  void* stream_ = nullptr;  // POSIX: the open DIR
};

// Makes the directory `path`: 0, or the errno of the failure (EEXIST when
// something is there).
int make_directory(const std::string& path);

// Waits for the data of the file at `path`, or with `directory` for the names
// of the directory at `path`, to be on disk; false with errno set. On Windows
// a name is on disk when replace_file returns, and a directory needs nothing.
bool sync_path(const std::string& path, bool directory);

// Whether a sync of the file or directory at `path` puts anything on a disk:
// not on a file system that lives in memory (tmpfs, ramfs), where a sync
// does nothing and the batch skips it. True where it cannot be told.
bool keeps_on_disk(const std::string& path);

// A handle on the file system that holds the directory `path`, for
// sync_file_system; -1 with errno set, ENOSYS where the system has no call
// that syncs one file system and says a failed writeback, or the file
// system is not one of the local ones known to put everything on disk in
// that call (then each file is synced by itself). A writeback error of the file system from its opening
// on shows in the sync.
int open_file_system(const std::string& path);

// Waits for every file and name of the file system of `handle` to be on
// disk, other processes' too, in one call; false with errno set.
bool sync_file_system(int handle);

// The file data that the whole system holds and has not yet started to
// write to a disk, in bytes; kNoDirtyCount where it cannot be told.
inline constexpr std::uint64_t kNoDirtyCount = ~std::uint64_t{0};
std::uint64_t dirty_bytes();

// Opens `path` for appending, made when it is not there: every write lands
// at its end in one piece. -1 with errno set.
int open_for_appending(const std::string& path);

// Reads up to `size` bytes of `fd`: how many, 0 at the end, -1 with errno
// set.
std::int64_t read_some(int fd, char* data, std::size_t size);

// Writes all of `text` (`length` bytes) to `fd`; false with errno set.
bool write_all(int fd, const char* text, std::size_t length);
inline bool write_all(int fd, const std::string& text) { return write_all(fd, text.data(), text.size()); }

// Writes `text` to `fd` in a single write, so that lines that threads append
// at once never mix; false with errno set, or when it was written short.
bool write_once(int fd, const std::string& text);

// This process's id, as temporary_beside puts it in a name.
std::int64_t process_id();

// Whether the process `pid` of this host still runs (and, where the system
// tells, is no zombie that its parent has yet to reap: it writes no more).
bool process_runs(std::int64_t pid);

// The processors the process may run on.
unsigned cores();

// The calendar time of `t` in UTC; false where the system cannot tell it.
bool utc_calendar(std::time_t t, std::tm* tm);

// Whether standard error is a terminal.
bool standard_error_is_terminal();

// The signals that stop a batch: on POSIX systems SIGHUP, SIGINT, SIGTERM and
// SIGPIPE (a broken standard error); on Windows SIGINT, SIGTERM and SIGBREAK.
// note_stop_signals, before any other: which of them were ignored at the
// start; those stay ignored. catch_stop_signals: `handler` on each, the
// others waiting while it runs (on Windows it is set again each time it is
// called); nullptr gives each its default back.
void note_stop_signals();
void catch_stop_signals(void (*handler)(int));

// Whether `signal_number` tells that standard error broke (SIGPIPE).
bool is_broken_pipe(int signal_number);

// With `on`, the stop signals wait in the calling thread, and in threads it
// starts, so that the main thread takes them. Windows has no signal mask:
// its console runs the handler in a thread of its own.
void block_stop_signals(bool on);

// The system's name of `signal_number`: "Interrupt", "Terminated", ...
std::string signal_name(int signal_number);

}  // namespace klreport_cli
