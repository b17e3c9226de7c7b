#include "cli/input.h"

#include <klreport/klreport_c.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace klreport_cli {
namespace {

constexpr std::uint32_t kRowWidth = KLREPORT_MAX_LINE_CHARS + 1;  // what a row holds

std::string reason(const std::string& name, int error) { return name + ": " + std::strerror(error); }

// Takes input bytes in order, as the library's line split will see them.
class splitter_s {
 public:
  explicit splitter_s(transcript_s* t) : t_(t) {}

  // Takes `n` bytes; false once the report is decided and nothing more is
  // needed.
  bool take(const char* bytes, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
      const std::size_t run = ordinary_run(bytes + i, n - i);
      if (run > 0) {
        take_run(bytes + i, run);
        i += run;
      } else if (bytes[i] == '\r' && previous_ == '\r') {
        i = skip_cr_run(bytes, n, i) + 1;
      } else if (!take_one(bytes[i++])) {
        return false;
      }
    }
    return true;
  }

  // Characters were taken after the last LF.
  bool inside_line() const { return column_ > 0; }

 private:
  bool take_one(char c) {
    const bool after_cr = previous_ == '\r';
    previous_ = c;
    ++offset_;
    if (after_cr && c != '\n' && c != '\r') t_->saw_lone_cr = true;
    if (c == '\0') return stop_at_nul();
    if (t_->lines == KLREPORT_MAX_LINES || column_ == kRowWidth) {
      t_->text += c;  // the overflowing character: the library needs to see it
      return false;
    }
    if (c == '\n') {
      t_->saw_lf = true;
      ++t_->lines;
      column_ = 0;
    } else if (c == '\r') {
      if (after_cr) return true;
    } else {
      ++column_;
    }
    t_->text += c;
    return true;
  }

  // How many of the `n` bytes at `bytes` go in as they are, in one piece:
  // characters other than LF, CR and NUL that the current row still holds,
  // not right after a CR (take_one notes a lone CR).
  std::size_t ordinary_run(const char* bytes, std::size_t n) const {
    if (previous_ == '\r' || t_->lines == KLREPORT_MAX_LINES) return 0;
    const std::size_t room = std::min<std::size_t>(n, kRowWidth - column_);
    std::size_t run = 0;
    while (run < room && bytes[run] != '\n' && bytes[run] != '\r' && bytes[run] != '\0') ++run;
    return run;
  }

  void take_run(const char* bytes, std::size_t run) {
    t_->text.append(bytes, run);
    column_ += static_cast<std::uint32_t>(run);
    offset_ += run;
    previous_ = bytes[run - 1];
  }

  // The rest of a run of CRs, which the library drops: returns the index of
  // the run's last CR.
  std::size_t skip_cr_run(const char* bytes, std::size_t n, std::size_t i) {
    std::size_t last = i;
    while (last + 1 < n && bytes[last + 1] == '\r') ++last;
    offset_ += last - i + 1;
    return last;
  }

  bool stop_at_nul() {
    t_->has_nul = true;
    t_->nul_offset = offset_ - 1;
    t_->nul_line = t_->lines + 1;
    return false;
  }

  transcript_s* t_;
  std::uint32_t column_ = 0;  // characters of the current line, CRs not counted
  std::uint64_t offset_ = 0;
  char previous_ = '\0';
};

}  // namespace

bool open_input(const std::string& path, bool regular_only, input_s* input, std::string* error) {
  const bool from_stdin = path == "-";
  input->name = from_stdin ? "standard input" : path;
  input->fd = from_stdin ? STDIN_FILENO : open_for_reading(path, !regular_only);
  if (input->fd < 0 || !status_of(input->fd, &input->status)) {
    *error = reason(input->name, errno);
    return false;
  }
  if (input->status.directory || (regular_only && !input->status.regular)) {
    *error = input->status.directory ? reason(input->name, EISDIR) : input->name + ": not a regular file";
    close_input(input);
    return false;
  }
  return true;
}

void close_input(input_s* input) {
  if (input->fd >= 0 && input->fd != STDIN_FILENO) close(input->fd);
  input->fd = -1;
}

bool read_transcript(input_s* input, transcript_s* transcript, std::string* error) {
  splitter_s splitter(transcript);
  char chunk[65536];
  bool more = true;
  int failure = 0;
  while (more) {
    const ssize_t got = read(input->fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    more = splitter.take(chunk, static_cast<std::size_t>(got));
  }
  transcript->unended_line = splitter.inside_line();
  close_input(input);
  if (failure != 0) *error = reason(input->name, failure);
  return failure == 0;
}

}  // namespace klreport_cli
