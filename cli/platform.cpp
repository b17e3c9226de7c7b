#include "cli/platform.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#if defined(_WIN32)
// clang-format off
#include <windows.h>  // first: the other Windows headers need its types
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace klreport_cli {

bool same_file(const file_status_s& a, const file_status_s& b) {
  return a.regular && b.regular && a.volume == b.volume && a.file == b.file;
}

#if defined(_WIN32)
namespace {

std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

std::string narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], n, nullptr, nullptr);
  return utf8;
}

// The errno of the system error the file calls below meet.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EIO;
  }
}

bool status_of_handle(HANDLE handle, file_status_s* status) {
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    errno = errno_of(GetLastError());
    return false;
  }
  *status = file_status_s{};
  BY_HANDLE_FILE_INFORMATION info;
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return true;  // a console, pipe or NUL
  status->directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->regular = !status->directory;
  status->mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  status->volume = info.dwVolumeSerialNumber;
  status->file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGBREAK};
bool g_ignored[3] = {false, false, false};  // at the start

// The arguments as the system has them, in UTF-16, made UTF-8. They live as
// long as the process.
void utf8_arguments(int* argc, char*** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; ++i) texts.push_back(narrow(wide[i]));
  LocalFree(wide);
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  *argc = count;
  *argv = pointers.data();
}

}  // namespace

void prepare_process(int* argc, char*** argv) {
  for (int i = 0; i < 3; ++i) {
    const auto before = std::signal(kEndingSignals[i], SIG_DFL);
    g_ignored[i] = before == SIG_IGN;
    std::signal(kEndingSignals[i], before);
  }
  utf8_arguments(argc, argv);
  for (const int fd : {0, 1, 2}) {
    if (_get_osfhandle(fd) != -1) continue;
    // Opened the wrong way round: reads from 0 and writes to 1 and 2 fail.
    const int reserved = _wopen(L"NUL", fd == 0 ? _O_WRONLY : _O_RDONLY);
    if (reserved >= 0 && reserved != fd) {
      _dup2(reserved, fd);
      _close(reserved);
    }
  }
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
}

bool status_of(int fd, file_status_s* status) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) {
    errno = EBADF;
    return false;
  }
  return status_of_handle(reinterpret_cast<HANDLE>(handle), status);
}

bool status_of(const std::string& path, file_status_s* status) {
  // Backup semantics: directories open too.
  const HANDLE handle = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return false;
  }
  const bool found = status_of_handle(handle, status);
  CloseHandle(handle);
  return found;
}

int open_for_reading(const std::string& path, bool /*wait_for_fifo*/) {
  const int fd = _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  file_status_s status;
  if (fd < 0 && errno == EACCES && status_of(path, &status) && status.directory) errno = EISDIR;
  return fd;
}

std::FILE* open_in_place(const std::string& path) { return _wfopen(widen(path).c_str(), L"wb"); }

int open_for_rewriting(const std::string& path, const file_status_s& /*status*/) {
  return _wopen(widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

// Windows keeps no owner in the permissions this command reads; a file it
// may open for writing it may replace.
bool may_replace(const std::string& /*path*/, const file_status_s& /*status*/) { return true; }

bool rewrite_file(int from, int to, bool sync) {
  if (_lseeki64(from, 0, SEEK_SET) != 0 || _chsize_s(to, 0) != 0 || _lseeki64(to, 0, SEEK_SET) != 0) return false;
  char chunk[65536];
  for (;;) {
    const int got = _read(from, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) break;
    if (_write(to, chunk, static_cast<unsigned>(got)) != got) return false;
  }
  return !sync || _commit(to) == 0;
}

void close_file(int fd) { _close(fd); }

std::string temporary_beside(const std::string& target) {
  const std::size_t separator = target.find_last_of("/\\");
  const bool drive = target.size() >= 2 && target[1] == ':';
  if (separator == std::string::npos) return (drive ? target.substr(0, 2) : std::string()) + ".klreport-XXXXXX";
  return target.substr(0, separator + 1) + ".klreport-XXXXXX";
}

int create_temporary(char* pattern) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  char* const x = pattern + std::strlen(pattern) - 6;
  unsigned seed = GetCurrentProcessId() ^ GetTickCount();
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (int i = 0; i < 6; ++i) {
      seed = seed * 1103515245U + 12345U;
      x[i] = kLetters[(seed >> 16) % (sizeof kLetters - 1)];
    }
    const int fd =
        _wopen(widen(pattern).c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Windows keeps no permission bits; the replaced file's read-only flag
// makes the replacement fail instead.
bool finish_file(int fd, unsigned /*mode*/, bool sync) { return !sync || _commit(fd) == 0; }

bool replace_file(const char* from, const char* to) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  errno = errno_of(GetLastError());
  return false;
}

void remove_file(const char* path) { _wunlink(widen(path).c_str()); }

// Symbolic links need rights that few Windows accounts have; a path is taken
// as it is.
std::string resolved(const std::string& path) { return path; }

unsigned new_file_mode() { return 0666; }

bool ignored_at_start(int signal_number) {
  for (int i = 0; i < 3; ++i) {
    if (kEndingSignals[i] == signal_number) return g_ignored[i];
  }
  return false;
}

void on_interruption(void (*handler)(int)) {
  for (int i = 0; i < 3; ++i) {
    if (!g_ignored[i]) std::signal(kEndingSignals[i], handler != nullptr ? handler : SIG_DFL);
  }
}

void die_of(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::_Exit(3);  // what the default of SIGINT exits with
}

// Windows has no signal mask to hold them with: the console runs Ctrl-C's
// handler in a thread of its own. Nothing is held here.
void hold_interruptions(bool /*hold*/) {}

#else

namespace {
void note_start_dispositions();
}  // namespace

void prepare_process(int* /*argc*/, char*** /*argv*/) {
  note_start_dispositions();  // before anything changes one
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened the wrong way round: reads from 0 and writes to 1 and 2 fail.
    const int reserved = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (reserved >= 0 && reserved != fd) {
      dup2(reserved, fd);
      close(reserved);
    }
  }
  // Past a file-size limit a write fails with EFBIG, which is reported,
  // instead of killing the command with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
}

namespace {

void from_stat(const struct stat& s, file_status_s* status) {
  status->directory = S_ISDIR(s.st_mode);
  status->regular = S_ISREG(s.st_mode);
  status->fifo = S_ISFIFO(s.st_mode);
  status->mode = s.st_mode & 07777;
  status->owner = static_cast<std::uint64_t>(s.st_uid);
  status->volume = static_cast<std::uint64_t>(s.st_dev);
  status->file = static_cast<std::uint64_t>(s.st_ino);
}

}  // namespace

bool status_of(int fd, file_status_s* status) {
  struct stat s {};
  if (fstat(fd, &s) != 0) return false;
  from_stat(s, status);
  return true;
}

bool status_of(const std::string& path, file_status_s* status) {
  struct stat s {};
  if (stat(path.c_str(), &s) != 0) return false;
  from_stat(s, status);
  return true;
}

namespace {

bool same_node(const file_status_s& a, const file_status_s& b) { return a.volume == b.volume && a.file == b.file; }

// The FIFO `fd` opened again, waiting for a writer; the same FIFO or -1.
int reopen_fifo(const std::string& path, int fd) {
  file_status_s first, second;
  const int waiting = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool same = waiting >= 0 && status_of(fd, &first) && status_of(waiting, &second) && same_node(first, second);
  close(fd);
  if (same) return waiting;
  if (waiting >= 0) close(waiting);
  errno = EAGAIN;  // the file changed under the command
  return -1;
}

}  // namespace

int open_for_reading(const std::string& path, bool wait_for_fifo) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  file_status_s status;
  if (fd < 0 || !status_of(fd, &status)) return fd;
  if (status.fifo && wait_for_fifo) return reopen_fifo(path, fd);
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE* open_in_place(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

int open_for_rewriting(const std::string& path, const file_status_s& status) {
  // Not blocking: a FIFO put in the file's place must not hang the open.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  file_status_s now;
  if (!status_of(fd, &now) || !same_file(now, status) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    errno = EAGAIN;  // the file changed under the command: "Resource temporarily unavailable"
    return -1;
  }
  return fd;
}

bool may_replace(const std::string& path, const file_status_s& status) {
  if (status.owner != static_cast<std::uint64_t>(geteuid())) return false;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool rewrite_file(int from, int to, bool sync) {
  if (lseek(from, 0, SEEK_SET) != 0 || ftruncate(to, 0) != 0 || lseek(to, 0, SEEK_SET) != 0) return false;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, chunk + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return false;
      done += put;
    }
  }
  return !sync || fsync(to) == 0;
}

void close_file(int fd) { close(fd); }

std::string host_name() {
  static const std::string name = [] {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return std::string("localhost");
    std::string text = host;
    for (char& c : text) {
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
      if (!kept) c = '_';
    }
    return text;
  }();
  return name;
}

// The process id is taken at each call: a batch's workers are forked.
std::string temporary_beside(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "" : target.substr(0, slash);
  return dir + "/.klreport-" + host_name() + "-" + std::to_string(getpid()) + "-XXXXXX";
}

int create_temporary(char* pattern) { return mkostemp(pattern, O_CLOEXEC); }

bool finish_file(int fd, unsigned mode, bool sync) {
  return fchmod(fd, static_cast<mode_t>(mode)) == 0 && (!sync || fsync(fd) == 0);
}

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

void remove_file(const char* path) { unlink(path); }

std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

unsigned new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

namespace {

// The signals whose default ends the process and that a handler may catch,
// apart from the faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT): those tell of a broken process, which keeps the kernel's default
// and its core as they happened. The real-time signals end it too.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGLOST)
    SIGLOST,
#endif
};

// Which of them the process ignored before it first caught any: a job run
// under nohup or trap '' keeps them ignored, as every POSIX tool does.
struct ending_signals_s {
  sigset_t all;     // every ending signal
  sigset_t caught;  // those not ignored at the start: the ones to catch
  bool known = false;
};
ending_signals_s g_ending;

void add_ending(int s) {
  sigaddset(&g_ending.all, s);
  struct sigaction before {};
  if (sigaction(s, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaddset(&g_ending.caught, s);
}

const ending_signals_s& ending_signals() {
  if (g_ending.known) return g_ending;
  sigemptyset(&g_ending.all);
  sigemptyset(&g_ending.caught);
  for (const int s : kEndingSignals) add_ending(s);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add_ending(s);
#endif
  g_ending.known = true;
  return g_ending;
}

// The command ignores SIGXFSZ itself (prepare_process): it is not caught.
void note_start_dispositions() {
  ending_signals();
  sigdelset(&g_ending.caught, SIGXFSZ);
}

sigset_t g_held_mask;  // the mask hold_interruptions found

}  // namespace

bool ignored_at_start(int signal_number) {
  const ending_signals_s& e = ending_signals();
  return sigismember(&e.all, signal_number) == 1 && sigismember(&e.caught, signal_number) != 1;
}

namespace {

// What each caught signal did before on_interruption set the handler, which
// the call with nullptr puts back (a batch's own handlers, or the default).
struct sigaction g_before[NSIG];
bool g_handling = false;

}  // namespace

void on_interruption(void (*handler)(int)) {
  const ending_signals_s& e = ending_signals();
  if (handler == nullptr) {
    for (int s = 1; s < NSIG && g_handling; ++s) {
      if (sigismember(&e.caught, s) == 1) sigaction(s, &g_before[s], nullptr);
    }
    g_handling = false;
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  // While the handler runs, the other ending signals wait: it removes its
  // file once and ends the process with the first signal.
  action.sa_mask = e.all;
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&e.caught, s) == 1) sigaction(s, &action, g_handling ? nullptr : &g_before[s]);
  }
  g_handling = true;
}

void die_of(int signal_number) {
  std::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached: the signal's default ends the process
}

void hold_interruptions(bool hold) {
  if (hold) {
    sigprocmask(SIG_BLOCK, &ending_signals().all, &g_held_mask);
  } else {
    sigprocmask(SIG_SETMASK, &g_held_mask, nullptr);
  }
}

#endif

}  // namespace klreport_cli
