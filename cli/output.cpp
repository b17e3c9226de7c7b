#include "cli/output.h"

#include <unistd.h>  // close

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace klreport_cli {
namespace {

// The temporary file, for the signal handler that removes it when the run is
// interrupted. One output at a time has one.
char g_temporary[PATH_MAX];
volatile std::sig_atomic_t g_temporary_exists = 0;

extern "C" void remove_temporary_and_die(int signal_number) {
  if (g_temporary_exists != 0) remove_file(g_temporary);
  die_of(signal_number);
}

void guard_temporary(bool on) {
  g_temporary_exists = on ? 1 : 0;
  on_interruption(on ? remove_temporary_and_die : nullptr);
}

}  // namespace

output_s::~output_s() {
  if (rewrite_ >= 0) {
    if (file_ != nullptr) std::fclose(file_);  // the report so far, in a file without a name
    close_file(rewrite_);
    return;
  }
  if (target_.empty()) return;
  if (file_ != nullptr) std::fclose(file_);
  remove_file(g_temporary);
  guard_temporary(false);
}

bool output_s::open(const std::string& path, std::string* error) {
  if (path == "-") {
    name_ = "standard output";
    file_ = stdout;
    return true;
  }
  name_ = path;
  file_status_s status;
  const bool exists = status_of(path, &status);
  if (exists && status.directory) {
    *error = name_ + ": " + std::strerror(EISDIR);
    return false;
  }
  if (exists && !status.regular) return open_in_place(error);
  if (!exists) return open_temporary(path, new_file_mode(), error);
  const std::string target = resolved(path);
  // Only a file that ">" could write is written, and it is replaced only
  // when the rename leaves it as the user's own file in the same place.
  const int fd = open_for_rewriting(target, status);
  if (fd < 0) {
    *error = name_ + ": " + std::strerror(errno);
    return false;
  }
  if (may_replace(target, status)) {
    close_file(fd);
    return open_temporary(target, status.mode, error);
  }
  return open_rewrite(fd, error);
}

// The report goes to a file without a name in the temporary directory, not
// to memory: JSON Lines, the plot and the page have no size limit, and the
// command keeps to its memory bound. Nothing of it is left on any end.
bool output_s::open_rewrite(int fd, std::string* error) {
  file_ = std::tmpfile();
  if (file_ == nullptr) {
    *error = name_ + ": no temporary file for the report: " + std::strerror(errno);
    close_file(fd);
    return false;
  }
  rewrite_ = fd;
  return true;
}

bool output_s::finish_rewrite(std::string* error) {
  // A signal waits until the file holds the whole report, which it then
  // keeps: the file is never left half rewritten by an interruption.
  hold_interruptions(true);
  if (failure_ == 0 && !rewrite_file(fileno(file_), rewrite_, sync_)) fail(errno);
  hold_interruptions(false);
  std::fclose(file_);
  file_ = nullptr;
  close_file(rewrite_);
  rewrite_ = -1;
  if (failure_ != 0) *error = name_ + ": " + std::strerror(failure_);
  return failure_ == 0;
}

bool output_s::open_in_place(std::string* error) {
  file_ = klreport_cli::open_in_place(name_);
  if (file_ == nullptr) *error = name_ + ": " + std::strerror(errno);
  return file_ != nullptr;
}

bool output_s::open_temporary(const std::string& target, unsigned mode, std::string* error) {
  const std::string pattern = temporary_beside(target);
  if (pattern.size() >= sizeof g_temporary) {
    *error = name_ + ": " + std::strerror(ENAMETOOLONG);
    return false;
  }
  std::memcpy(g_temporary, pattern.c_str(), pattern.size() + 1);
  // No signal between the file's creation and its guard, which removes it.
  hold_interruptions(true);
  const int fd = create_temporary(g_temporary);
  const int created = errno;
  if (fd >= 0) guard_temporary(true);
  hold_interruptions(false);
  errno = created;
  if (fd >= 0) file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = name_ + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      remove_file(g_temporary);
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
  if (failure_ == 0 && !finish_file(fd, mode_, sync_)) fail(errno);
  if (std::fclose(file) != 0) fail(errno);
  if (failure_ == 0 && !replace_file(g_temporary, target_.c_str())) fail(errno);
  if (failure_ != 0) remove_file(g_temporary);
  target_.clear();
  guard_temporary(false);
  if (failure_ != 0) *error = name_ + ": " + std::strerror(failure_);
  return failure_ == 0;
}

bool output_s::commit(std::string* error) {
  if (failure_ == 0 && std::fflush(file_) != 0) fail(errno);
  if (rewrite_ >= 0) return finish_rewrite(error);
  if (!target_.empty()) return finish_temporary(error);
  if (std::fclose(file_) != 0) fail(errno);
  file_ = nullptr;
  if (failure_ != 0) *error = name_ + ": " + std::strerror(failure_);
  return failure_ == 0;
}

bool is_input_file(const file_status_s& input, const std::string& output) {
  file_status_s status;
  const bool found = output == "-" ? status_of(1, &status) : status_of(output, &status);
  return found && same_file(input, status);
}

}  // namespace klreport_cli
