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

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <vector>
#else
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#if defined(__linux__)
#include <sched.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#endif
#endif

namespace klreport_cli {

bool same_file(const file_status_s& a, const file_status_s& b) {
  return a.regular && b.regular && a.volume == b.volume && a.file == b.file;
}

namespace {

// The host's name as it goes into a temporary file's name: every character
// but letters, digits, '.', '-' and '_' made '_'.
std::string file_name_safe(std::string text) {
  for (char& c : text) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!kept) c = '_';
  }
  return text;
}

}  // namespace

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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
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
  status->size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // 100 ns ticks since 1601: 11644473600 s before 1970.
  const std::uint64_t ticks =
      (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  status->mtime_seconds = static_cast<std::int64_t>(ticks / 10000000U) - 11644473600LL;
  status->mtime_nanoseconds = static_cast<std::int32_t>(ticks % 10000000U) * 100;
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

std::string host_name() {
  static const std::string name = [] {
    wchar_t wide[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return file_name_safe(GetComputerNameW(wide, &size) && size > 0 ? narrow(wide) : std::string("localhost"));
  }();
  return name;
}

// Named as on POSIX systems, so that a batch tells the temporaries that its
// killed predecessors left on this host.
std::string temporary_beside(const std::string& target) {
  const std::size_t separator = target.find_last_of("/\\");
  const bool drive = target.size() >= 2 && target[1] == ':';
  const std::string name = ".klreport-" + host_name() + "-" + std::to_string(GetCurrentProcessId()) + "-XXXXXX";
  if (separator == std::string::npos) return (drive ? target.substr(0, 2) : std::string()) + name;
  return target.substr(0, separator + 1) + name;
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

// ---- the batch on Windows

bool is_absolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

namespace {

// Whether `c` is of the character class `name` in the C locale; false with
// `*known` false for a name that is none.
bool in_class(const std::string& name, unsigned char c, bool* known) {
  static const struct {
    const char* name;
    int (*test)(int);
  } kClasses[] = {{"alnum", std::isalnum}, {"alpha", std::isalpha}, {"blank", std::isblank}, {"cntrl", std::iscntrl},
                  {"digit", std::isdigit}, {"graph", std::isgraph}, {"lower", std::islower}, {"print", std::isprint},
                  {"punct", std::ispunct}, {"space", std::isspace}, {"upper", std::isupper}, {"xdigit", std::isxdigit}};
  for (const auto& k : kClasses) {
    if (name == k.name) return c < 0x80 && k.test(c) != 0;
  }
  *known = false;
  return false;
}

// One element of a bracket expression at `*p`, moved past it: a character
// (escaped or not), "[.c.]" or "[=c=]" (in the C locale one character each),
// or a class "[:name:]" (its name in `*name`). false when it is malformed.
bool bracket_element(const char** p, unsigned char* c, std::string* name) {
  const char* q = *p;
  name->clear();
  if (q[0] == '[' && (q[1] == '.' || q[1] == '=' || q[1] == ':')) {
    const char kind = q[1];
    const char* close = q + 2;
    while (*close != '\0' && !(close[0] == kind && close[1] == ']')) ++close;
    if (*close == '\0') return false;
    const std::string inside(q + 2, close);
    *p = close + 2;
    if (kind == ':') {
      *name = inside;
      return !inside.empty();
    }
    *c = static_cast<unsigned char>(inside.empty() ? '\0' : inside[0]);
    return inside.size() == 1;
  }
  if (q[0] == '\\' && q[1] != '\0') ++q;
  *c = static_cast<unsigned char>(*q);
  *p = q + 1;
  return true;
}

enum class bracket_E : std::uint8_t { takes, refuses, malformed, unclosed };

// The bracket expression at `p` (past its '['), for the byte `c`; `*end`
// past its ']'. An unclosed one is a plain '['; a malformed one matches
// nothing.
bracket_E bracket(const char* p, unsigned char c, const char** end) {
  const bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool taken = false;
  std::string name;
  for (bool first = true; *p != '\0' && (first || *p != ']'); first = false) {
    unsigned char low = 0;
    if (!bracket_element(&p, &low, &name)) return *p == '\0' ? bracket_E::unclosed : bracket_E::malformed;
    if (!name.empty()) {
      bool known = true;
      taken = in_class(name, c, &known) || taken;
      if (!known) return bracket_E::malformed;
      continue;
    }
    unsigned char high = low;
    if (p[0] == '-' && p[1] != ']' && p[1] != '\0') {
      ++p;
      if (!bracket_element(&p, &high, &name) || !name.empty()) return bracket_E::malformed;
    }
    if (low <= c && c <= high) taken = true;
  }
  if (*p != ']') return bracket_E::unclosed;
  *end = p + 1;
  return taken != negated ? bracket_E::takes : bracket_E::refuses;
}

// Byte by byte, as fnmatch with FNM_PERIOD in the C locale; `start` is the
// name's first byte, where a '.' needs a '.' of the pattern.
bool matches_at(const char* p, const char* n, const char* start) {
  for (; *p != '\0'; ++p, ++n) {
    const bool hidden = *n == '.' && n == start;
    if (*p == '*') {
      if (hidden) return false;
      while (*p == '*') ++p;
      for (const char* rest = n;; ++rest) {
        if (matches_at(p, rest, start)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*n == '\0') return false;
    if (*p == '?') {
      if (hidden) return false;
      continue;
    }
    if (*p == '[') {
      const char* end = nullptr;
      const bracket_E b = bracket(p + 1, static_cast<unsigned char>(*n), &end);
      if (b != bracket_E::unclosed) {
        if (hidden || b != bracket_E::takes) return false;
        p = end - 1;
        continue;
      }
    }
    if (*p == '\\' && *++p == '\0') return false;  // a pattern that ends in an escape matches nothing
    if (*p != *n) return false;
  }
  return *n == '\0';
}

}  // namespace

bool name_matches(const std::string& pattern, const std::string& name) {
  return matches_at(pattern.c_str(), name.c_str(), name.c_str());
}

directory_s::~directory_s() {}

bool directory_s::open(const std::string& path, std::uint64_t volume) {
  file_status_s status;
  if (!status_of(path, &status)) return false;
  if (!status.directory) {
    errno = ENOTDIR;
    return false;
  }
  path_ = path;
  volume_ = volume;
  return true;
}

bool directory_s::entries(std::vector<directory_entry_s>* names) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(widen(path_ + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return false;
  }
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
    const DWORD a = found.dwFileAttributes;
    // A link (a reparse point) is followed: its target's status says what it is.
    const entry_kind_E kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? entry_kind_E::unknown
                              : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? entry_kind_E::directory
                              : (a & FILE_ATTRIBUTE_DEVICE) != 0      ? entry_kind_E::unknown
                                                                      : entry_kind_E::regular;
    names->push_back({narrow(found.cFileName), kind, 0});
  } while (FindNextFileW(find, &found));
  const DWORD failure = GetLastError();
  FindClose(find);
  std::sort(names->begin(), names->end(),
            [](const directory_entry_s& a, const directory_entry_s& b) { return a.name < b.name; });
  if (failure == ERROR_NO_MORE_FILES) return true;
  errno = errno_of(failure);
  return false;
}

bool directory_s::status_of_entry(const std::string& name, file_status_s* status) const {
  return status_of(path_ + "/" + name, status);
}

// The directory's listing holds no file numbers: the file is asked.
void directory_s::identify(const directory_entry_s& e, std::uint64_t* volume, std::uint64_t* file) const {
  file_status_s status;
  const bool known = status_of(path_ + "/" + e.name, &status);
  *volume = known ? status.volume : 0;
  *file = known ? status.file : 0;
}

int make_directory(const std::string& path) {
  if (CreateDirectoryW(widen(path).c_str(), nullptr)) return 0;
  return errno_of(GetLastError());
}

bool sync_path(const std::string& path, bool directory) {
  if (directory) return true;
  const HANDLE handle =
      CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return false;
  }
  const bool flushed = FlushFileBuffers(handle) != 0;
  if (!flushed) errno = errno_of(GetLastError());
  CloseHandle(handle);
  return flushed;
}

int open_file_system(const std::string& /*path*/) {
  errno = ENOSYS;
  return -1;
}

bool sync_file_system(int /*handle*/) {
  errno = ENOSYS;
  return false;
}

std::uint64_t dirty_bytes() { return kNoDirtyCount; }

// Windows tells no file system in memory apart: every sync is made.
bool keeps_on_disk(const std::string& /*path*/) { return true; }

int open_for_appending(const std::string& path) {
  // Appending rights only: the system puts every write at the end.
  const HANDLE handle = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

std::int64_t read_some(int fd, char* data, std::size_t size) {
  const unsigned most = size > 0x40000000U ? 0x40000000U : static_cast<unsigned>(size);
  return _read(fd, data, most);
}

namespace {

// One WriteFile of the handle behind `fd`: how much it wrote, -1 with errno
// set.
long long write_handle(int fd, const char* data, std::size_t size) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) {
    errno = EBADF;
    return -1;
  }
  DWORD written = 0;
  const DWORD most = size > 0x40000000U ? 0x40000000U : static_cast<DWORD>(size);
  if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, most, &written, nullptr)) {
    errno = errno_of(GetLastError());
    return -1;
  }
  return written;
}

}  // namespace

bool write_all(int fd, const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const long long n = write_handle(fd, text + done, length - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// An appending handle puts each write at the end, but not every file system
// (nor Wine) keeps two threads' writes apart: the process's writes take turns.
bool write_once(int fd, const std::string& text) {
  static std::mutex turn;
  const std::lock_guard<std::mutex> hold(turn);
  return write_handle(fd, text.data(), text.size()) == static_cast<long long>(text.size());
}

std::int64_t process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

bool process_runs(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFFLL) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's: it runs
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

unsigned cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  unsigned count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    for (; process != 0; process &= process - 1) ++count;
  }
  return count > 0 ? count : 1;
}

bool utc_calendar(std::time_t t, std::tm* tm) { return gmtime_s(tm, &t) == 0; }

// A console that takes the progress line's escape sequences: _isatty alone
// also says yes for NUL, and an older console would print them as they are.
bool standard_error_is_terminal() {
#if !defined(ENABLE_VIRTUAL_TERMINAL_PROCESSING)
  constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif
  const intptr_t handle = _get_osfhandle(2);
  DWORD mode = 0;
  if (handle == -1 || !GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(reinterpret_cast<HANDLE>(handle), mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGBREAK};
bool g_stop_ignored[3] = {false, false, false};  // at the start
std::atomic<void (*)(int)> g_stop_handler{nullptr};

// The C runtime gives a signal its default before it calls the handler: set
// again, a second Ctrl-C reaches the batch's handler too.
extern "C" void on_stop_signal(int signal_number) {
  std::signal(signal_number, on_stop_signal);
  void (*const handler)(int) = g_stop_handler.load();
  if (handler != nullptr) handler(signal_number);
}

}  // namespace

void note_stop_signals() {
  for (int i = 0; i < 3; ++i) {
    const auto before = std::signal(kStopSignals[i], SIG_DFL);
    g_stop_ignored[i] = before == SIG_IGN;
    std::signal(kStopSignals[i], before);
  }
}

void catch_stop_signals(void (*handler)(int)) {
  g_stop_handler.store(handler);
  for (int i = 0; i < 3; ++i) {
    if (!g_stop_ignored[i]) std::signal(kStopSignals[i], handler != nullptr ? on_stop_signal : SIG_DFL);
  }
}

bool is_broken_pipe(int /*signal_number*/) { return false; }

void block_stop_signals(bool /*on*/) {}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "Interrupt";
    case SIGTERM: return "Terminated";
    case SIGBREAK: return "Break";
    default: return "signal " + std::to_string(signal_number);
  }
}

#else

void prepare_process(int* /*argc*/, char*** /*argv*/) {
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
  status->size = static_cast<std::uint64_t>(s.st_size);
#if defined(__APPLE__)
  status->mtime_seconds = static_cast<std::int64_t>(s.st_mtimespec.tv_sec);
  status->mtime_nanoseconds = static_cast<std::int32_t>(s.st_mtimespec.tv_nsec);
#else
  status->mtime_seconds = static_cast<std::int64_t>(s.st_mtim.tv_sec);
  status->mtime_nanoseconds = static_cast<std::int32_t>(s.st_mtim.tv_nsec);
#endif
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
  // Of the flags that F_SETFL sets, the open gave only O_NONBLOCK: no need
  // to ask for them first, one call less for each file of a batch.
  fcntl(fd, F_SETFL, 0);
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
    return file_name_safe(host);
  }();
  return name;
}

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
// under nohup or trap '' keeps them ignored, as every POSIX tool does. They
// are looked at when first needed, not at the start: a command that writes
// to standard output sets no handler and spends no call on them, and before
// the first handler nothing changes one but SIGXFSZ, which the command
// ignores itself (prepare_process) and so never catches.
struct ending_signals_s {
  sigset_t all;     // every ending signal
  sigset_t caught;  // those not ignored at the start: the ones to catch
};

ending_signals_s look_at_ending_signals() {
  ending_signals_s e;
  sigemptyset(&e.all);
  sigemptyset(&e.caught);
  const auto add = [&e](int s) {
    sigaddset(&e.all, s);
    struct sigaction before {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) sigaddset(&e.caught, s);
  };
  for (const int s : kEndingSignals) add(s);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add(s);
#endif
  sigdelset(&e.caught, SIGXFSZ);
  return e;
}

// Looked at once, by the first call, whichever thread makes it: a batch's
// workers may hold the signals for the first time at once.
const ending_signals_s& ending_signals() {
  static const ending_signals_s e = look_at_ending_signals();
  return e;
}

// Batch workers rewrite reports in place at once: each thread keeps the mask
// its own hold found.
thread_local sigset_t g_held_mask;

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

// ---- the batch on POSIX systems

bool is_absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool name_matches(const std::string& pattern, const std::string& name) {
  return fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

directory_s::~directory_s() {
  if (stream_ != nullptr) closedir(static_cast<DIR*>(stream_));
}

bool directory_s::open(const std::string& path, std::uint64_t volume) {
  path_ = path;
  volume_ = volume;
  DIR* d = opendir(path.c_str());
  stream_ = d;
  fd_ = d != nullptr ? dirfd(d) : -1;
  return d != nullptr;
}
// Read once: the names, then the status of entries through the DIR's own
// descriptor.
bool directory_s::entries(std::vector<directory_entry_s>* names) {
  DIR* d = static_cast<DIR*>(stream_);
  errno = 0;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // A regular file that the directory says is one needs no stat of its own.
    const entry_kind_E kind = e->d_type == DT_REG   ? entry_kind_E::regular
                              : e->d_type == DT_DIR ? entry_kind_E::directory
                                                    : entry_kind_E::unknown;
    names->push_back({e->d_name, kind, static_cast<std::uint64_t>(e->d_ino)});
  }
  const int failure = errno;
  std::sort(names->begin(), names->end(),
            [](const directory_entry_s& a, const directory_entry_s& b) { return a.name < b.name; });
  errno = failure;
  return failure == 0;
}

bool directory_s::status_of_entry(const std::string& name, file_status_s* status) const {
  struct stat s {};
  if (fstatat(fd_, name.c_str(), &s, 0) != 0) return false;
  from_stat(s, status);
  return true;
}

void directory_s::identify(const directory_entry_s& e, std::uint64_t* volume, std::uint64_t* file) const {
  *volume = volume_;
  *file = e.file;
}

int make_directory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

bool sync_path(const std::string& path, bool directory) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return false;
#if defined(__linux__)
  const bool synced = (directory ? fsync(fd) : fdatasync(fd)) == 0;
#else
  const bool synced = fsync(fd) == 0;
#endif
  const int failure = errno;
  close(fd);
  errno = failure;
  return synced;
}

#if defined(__linux__)
namespace {

// Linux 5.17 on: before 5.8 syncfs returned 0 even when the writeback had
// failed, and before 5.17 it dropped what the file system's own sync (the
// journal or log commit that makes the new names durable) returned.
bool syncfs_says_errors() {
  struct utsname u {};
  if (uname(&u) != 0) return false;
  char* end = nullptr;
  const long major = std::strtol(u.release, &end, 10);
  const long minor = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
  return major > 5 || (major == 5 && minor >= 17);
}

}  // namespace
#endif

int open_file_system(const std::string& path) {
#if defined(__linux__)
  // Only the local file systems whose sync commits their journal and
  // flushes the disk's cache: a FUSE file system, for one, may return from
  // the sync without asking its server, where it passes each file's on.
  static const bool says_errors = syncfs_says_errors();
  if (!says_errors) {
    errno = ENOSYS;
    return -1;
  }
  constexpr unsigned long kExt = 0xef53;        // EXT2_SUPER_MAGIC, also ext3 and ext4
  constexpr unsigned long kXfs = 0x58465342;    // XFS_SUPER_MAGIC
  constexpr unsigned long kBtrfs = 0x9123683e;  // BTRFS_SUPER_MAGIC
  struct statfs s {};
  if (statfs(path.c_str(), &s) != 0) return -1;
  const auto type = static_cast<unsigned long>(s.f_type);
  if (type != kExt && type != kXfs && type != kBtrfs) {
    errno = ENOSYS;
    return -1;
  }
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#else
  (void)path;
  errno = ENOSYS;
  return -1;
#endif
}

bool sync_file_system(int handle) {
#if defined(__linux__)
  return syncfs(handle) == 0;
#else
  (void)handle;
  errno = ENOSYS;
  return false;
#endif
}

// The "Dirty:" line of /proc/meminfo, in kB.
std::uint64_t dirty_bytes() {
#if defined(__linux__)
  const int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoDirtyCount;
  char text[4096];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return kNoDirtyCount;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nDirty:");
  if (line == nullptr) return kNoDirtyCount;
  char* end = nullptr;
  const unsigned long long kilobytes = std::strtoull(line + 7, &end, 10);
  return end == line + 7 ? kNoDirtyCount : static_cast<std::uint64_t>(kilobytes) * 1024;
#else
  return kNoDirtyCount;
#endif
}

bool keeps_on_disk(const std::string& path) {
#if defined(__linux__)
  constexpr unsigned long kTmpfs = 0x01021994;  // TMPFS_MAGIC, also /dev/shm
  constexpr unsigned long kRamfs = 0x858458f6;  // RAMFS_MAGIC
  struct statfs s {};
  if (statfs(path.c_str(), &s) != 0) return true;
  const auto type = static_cast<unsigned long>(s.f_type);
  return type != kTmpfs && type != kRamfs;
#else
  (void)path;
  return true;
#endif
}

int open_for_appending(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

std::int64_t read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = read(fd, data, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool write_all(int fd, const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_once(int fd, const std::string& text) {
  ssize_t n = 0;
  while ((n = write(fd, text.data(), text.size())) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(text.size());
}

std::int64_t process_id() { return static_cast<std::int64_t>(getpid()); }

bool process_runs(std::int64_t pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
#if defined(__linux__)
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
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

unsigned cores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool utc_calendar(std::time_t t, std::tm* tm) { return gmtime_r(&t, tm) != nullptr; }

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) != 0; }

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE};
constexpr std::size_t kStopCount = sizeof kStopSignals / sizeof kStopSignals[0];
bool g_stop_ignored[kStopCount] = {};  // at the start

}  // namespace

void note_stop_signals() {
  for (std::size_t i = 0; i < kStopCount; ++i) {
    struct sigaction old {};
    g_stop_ignored[i] = sigaction(kStopSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
  }
}

void catch_stop_signals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler != nullptr ? handler : SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
  for (std::size_t i = 0; i < kStopCount; ++i) {
    if (!g_stop_ignored[i]) sigaction(kStopSignals[i], &action, nullptr);
  }
}

bool is_broken_pipe(int signal_number) { return signal_number == SIGPIPE; }

void block_stop_signals(bool on) {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  pthread_sigmask(on ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

std::string signal_name(int signal_number) { return strsignal(signal_number); }

#endif

}  // namespace klreport_cli
