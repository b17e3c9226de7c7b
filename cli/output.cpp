#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>  // close

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace klreport_cli {
namespace {

// The named temporary files being written, for a signal handler that
// removes them when the run is interrupted: the command's one, or one for
// each worker thread of a batch. A slot is taken before its file is created
// and given up once the file has its final name, so that a handler never
// misses a file; the name is plain bytes that the handler reads as they are.
constexpr int kSlots = 1024;  // the batch's most workers
char g_slot_path[kSlots][PATH_MAX];
std::atomic<int> g_slot_live[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

int take_slot() {
  for (;;) {
    for (int i = 0; i < kSlots; ++i) {
      int free = 0;
      if (g_slot_live[i].load(std::memory_order_relaxed) == 0 && g_slot_live[i].compare_exchange_strong(free, 1))
        return i;
    }
  }
}

extern "C" void remove_temporary_and_die(int signal_number) {
  remove_live_temporaries();
  die_of(signal_number);
}

// The single-file command's handler; a batch has its own, set once.
void guard_temporary(bool on, bool batch) {
  if (!batch) on_interruption(on ? remove_temporary_and_die : nullptr);
}

#if defined(__linux__) && defined(O_TMPFILE)
// A new report as a file without a name in its directory, given its name at
// the commit: an interruption or a kill leaves nothing behind. -1 where the
// file system cannot (then the report goes through a named temporary file).
int open_unnamed_beside(const std::string& target, unsigned mode) {
  // The name is given through /proc, which a chroot or a container may lack.
  static const bool can_link = access("/proc/self/fd", X_OK) == 0;
  if (!can_link) return -1;
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  return open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool link_unnamed(int fd, const std::string& target) {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, self, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
#endif

}  // namespace

void remove_live_temporaries() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_live[i].load(std::memory_order_acquire) == 2) remove_file(g_slot_path[i]);
  }
}

output_s::~output_s() {
  if (rewrite_ >= 0) {
    if (file_ != nullptr) std::fclose(file_);  // the report so far, in a file without a name
    close_file(rewrite_);
    return;
  }
  if (target_.empty()) return;
  if (file_ != nullptr) std::fclose(file_);
  if (slot_ >= 0) {
    remove_file(g_slot_path[slot_]);
    give_up_slot();
  }
}

void output_s::give_up_slot() {
  guard_temporary(false, batch_);
  g_slot_live[slot_].store(0, std::memory_order_release);
  slot_ = -1;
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
  if (!exists) {
    unnamed_ = batch_;  // linkat gives a name that is not there yet; a rename replaces one
    return open_temporary(path, batch_ ? new_mode_ : new_file_mode(), error);
  }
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
#if defined(__linux__) && defined(O_TMPFILE)
  if (unnamed_) {
    const int fd = open_unnamed_beside(target, mode);
    if (fd >= 0) file_ = fdopen(fd, "wb");
    if (file_ != nullptr) {
      target_ = target;
      mode_ = mode;
      return true;
    }
    if (fd >= 0) close(fd);
  }
#endif
  unnamed_ = false;
  const std::string pattern = temporary_beside(target);
  if (pattern.size() >= PATH_MAX) {
    *error = name_ + ": " + std::strerror(ENAMETOOLONG);
    return false;
  }
  slot_ = take_slot();
  char* const path = g_slot_path[slot_];
  std::memcpy(path, pattern.c_str(), pattern.size() + 1);
  // The handler may remove the file from before its creation on.
  g_slot_live[slot_].store(2, std::memory_order_release);
  // The command's handler is set before the file is created, so that no
  // signal between the two leaves it.
  guard_temporary(true, batch_);
  const int fd = create_temporary(path);
  if (fd >= 0) file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    *error = name_ + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      remove_file(path);
    }
    give_up_slot();
    return false;
  }
  target_ = target;
  mode_ = mode;
  return true;
}

void output_s::fail(int error) {
  if (failure_ == 0) failure_ = error != 0 ? error : EIO;
}

// A report comes in chunks of up to 64 KiB: each goes on in one write of
// its own, where stdio's small buffer would split it in two. Short pieces,
// a timeline's rows, gather in that buffer, which a chunk empties first.
void output_s::write(const char* text, std::size_t length) {
  constexpr std::size_t kOneWrite = 16384;
  if (failure_ != 0 || length == 0) return;
  if (length < kOneWrite) {
    if (std::fwrite(text, 1, length, file_) != length) fail(errno);
  } else if (std::fflush(file_) != 0 || !write_all(fileno(file_), text, length)) {
    fail(errno);
  }
}

// A batch starts the report's way to the disk now and waits for it at its
// end, with every other report's.
void output_s::start_writeback(int fd) {
#if defined(__linux__)
  if (batch_ && failure_ == 0) sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

bool output_s::finish_temporary(std::string* error) {
  std::FILE* file = file_;
  file_ = nullptr;
  const int fd = fileno(file);
  if (unnamed_) {
    start_writeback(fd);
#if defined(__linux__) && defined(O_TMPFILE)
    if (failure_ == 0 && !link_unnamed(fd, target_)) fail(errno);
#endif
    if (std::fclose(file) != 0) fail(errno);
  } else {
    if (failure_ == 0 && !finish_file(fd, mode_, sync_)) fail(errno);
    start_writeback(fd);
    if (std::fclose(file) != 0) fail(errno);
    if (failure_ == 0 && !replace_file(g_slot_path[slot_], target_.c_str())) fail(errno);
    if (failure_ != 0) remove_file(g_slot_path[slot_]);
    give_up_slot();
  }
  target_.clear();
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
