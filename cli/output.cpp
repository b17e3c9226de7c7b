#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace klreport_cli {
namespace {

// The temporary file, for the signal handler that removes it when the run is
// interrupted. One output at a time has one.
char g_temporary[PATH_MAX];
volatile std::sig_atomic_t g_temporary_exists = 0;

extern "C" void remove_temporary_and_die(int signal_number) {
  if (g_temporary_exists != 0) unlink(g_temporary);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void guard_temporary(bool on) {
  g_temporary_exists = on ? 1 : 0;
  for (const int s : {SIGHUP, SIGINT, SIGTERM}) std::signal(s, on ? remove_temporary_and_die : SIG_DFL);
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The file a write to `path` lands in: the target of a symbolic link.
std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

}  // namespace

output_s::~output_s() {
  if (target_.empty()) return;
  if (file_ != nullptr) std::fclose(file_);
  unlink(g_temporary);
  guard_temporary(false);
}

bool output_s::open(const std::string& path, std::string* error) {
  if (path == "-") {
    name_ = "standard output";
    file_ = stdout;
    return true;
  }
  name_ = path;
  struct stat status {};
  const bool exists = stat(path.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    *error = name_ + ": " + std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(status.st_mode)) return open_in_place(error);
  return open_temporary(exists ? resolved(path) : path, exists ? (status.st_mode & 07777) : new_file_mode(), error);
}

bool output_s::open_in_place(std::string* error) {
  file_ = std::fopen(name_.c_str(), "wb");
  if (file_ == nullptr) *error = name_ + ": " + std::strerror(errno);
  return file_ != nullptr;
}

bool output_s::open_temporary(const std::string& target, mode_t mode, std::string* error) {
  const std::string pattern = directory_of(target) + "/.klreport-XXXXXX";
  if (pattern.size() >= sizeof g_temporary) {
    *error = name_ + ": " + std::strerror(ENAMETOOLONG);
    return false;
  }
  std::memcpy(g_temporary, pattern.c_str(), pattern.size() + 1);
  guard_temporary(true);
  const int fd = mkostemp(g_temporary, O_CLOEXEC);
  if (fd >= 0) file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = name_ + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      unlink(g_temporary);
    }
    guard_temporary(false);
    return false;
  }
  target_ = target;
  mode_ = mode;
  return true;
}

void output_s::fail(int error) {
  if (failure_ == 0) failure_ = error != 0 ? error : EIO;
}

void output_s::write(const char* text, std::size_t length) {
  if (failure_ != 0 || length == 0) return;
  if (std::fwrite(text, 1, length, file_) != length) fail(errno);
}

bool output_s::finish_temporary(std::string* error) {
  std::FILE* file = file_;
  file_ = nullptr;
  const int fd = fileno(file);
  if (failure_ == 0 && (fchmod(fd, mode_) != 0 || (sync_ && fsync(fd) != 0))) fail(errno);
  if (std::fclose(file) != 0) fail(errno);
  if (failure_ == 0 && std::rename(g_temporary, target_.c_str()) != 0) fail(errno);
  if (failure_ != 0) unlink(g_temporary);
  target_.clear();
  guard_temporary(false);
  if (failure_ != 0) *error = name_ + ": " + std::strerror(failure_);
  return failure_ == 0;
}

bool output_s::commit(std::string* error) {
  if (failure_ == 0 && std::fflush(file_) != 0) fail(errno);
  if (!target_.empty()) return finish_temporary(error);
  if (std::fclose(file_) != 0) fail(errno);
  file_ = nullptr;
  if (failure_ != 0) *error = name_ + ": " + std::strerror(failure_);
  return failure_ == 0;
}

bool is_input_file(const struct stat& input, const std::string& output) {
  struct stat status {};
  const int found = output == "-" ? fstat(STDOUT_FILENO, &status) : stat(output.c_str(), &status);
  return found == 0 && S_ISREG(input.st_mode) && S_ISREG(status.st_mode) && input.st_dev == status.st_dev &&
         input.st_ino == status.st_ino;
}

void reserve_standard_streams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened the wrong way round: reads from 0 and writes to 1 and 2 fail.
    const int reserved = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (reserved >= 0 && reserved != fd) {
      dup2(reserved, fd);
      close(reserved);
    }
  }
}

}  // namespace klreport_cli
