/*
 * Keeps one status line on the terminal, rewritten in place: each drawing starts with a carriage
 * return and an erase code, and shown_ remembers whether a line is there to erase.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace klreport_cli {

void write_stderr(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + written, text.size() - written);
    // A signal only interrupts the write, so it is tried again; another failure drops the rest
    // silently.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

progress_s::progress_s(bool on, std::size_t total)
    : on_(on), total_(total), start_(std::chrono::steady_clock::now()), drawn_(start_) {}

void progress_s::print(const std::string& text) {
  if (text.empty()) return;
  write_stderr(shown_ ? "\r\033[K" + text : text);
  shown_ = false;
}

void progress_s::step() {
  ++done_;
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first drawing after print or clear, and the last file's, do not wait out the 100 ms.
  if (shown_ && now - drawn_ < std::chrono::milliseconds(100) && done_ != total_) return;
  drawn_ = now;
  draw();
}

void progress_s::draw() {
  const double seconds = std::chrono::duration<double>(drawn_ - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
  char line[160];
  if (rate > 0) {
    // 50 of 200 files after 10 s: 5 files/s, 30 s left. The difference is unsigned, so done_ must
    // not pass total_.
    const double left = static_cast<double>(total_ - done_) / rate;
    std::snprintf(line, sizeof line, "\r\033[Kklreport: %zu of %zu files, %.0f files/s, %.0f s left", done_, total_,
                  rate, left);
  } else {
    std::snprintf(line, sizeof line, "\r\033[Kklreport: %zu of %zu files", done_, total_);
  }
  write_stderr(line);
  shown_ = true;
}

void progress_s::clear() {
  if (shown_) write_stderr("\r\033[K");
  shown_ = false;
}

}  // namespace klreport_cli
