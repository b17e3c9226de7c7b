#include "cli/input.h"

#include <klreport/klreport_c.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace klreport_cli {
namespace {

constexpr std::uint32_t kRowWidth = KLREPORT_MAX_LINE_CHARS + 1;  // what a row holds

std::string reason(const std::string& name, int error) { return name + ": " + std::strerror(error); }

// How many of the `n` bytes at `bytes` come before the first `c`: `n` when
// there is none.
std::size_t before_first(const char* bytes, std::size_t n, char c) {
  const void* const found = std::memchr(bytes, c, n);
  return found == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
}

// Takes input bytes in order, as the library's line split will see them, and
// keeps them in place: the bytes come in the text's own storage, at or after
// the end of what is kept, and what is kept moves down over what is dropped
// (a run of CRs). Most transcripts drop nothing, and then nothing moves.
class splitter_s {
 public:
  explicit splitter_s(transcript_s* t) : t_(t) {}

  // Takes the `n` bytes at `bytes`, which lie in `text` at or after kept();
  // false once the report is decided and nothing more is needed.
  bool take(char* text, const char* bytes, std::size_t n) {
    out_ = text;
    const std::size_t before_nul = before_first(bytes, n, '\0');
    std::size_t i = 0;
    while (i < n) {
      const std::size_t line = plain_line(bytes + i, before_nul > i ? before_nul - i : 0);
      const std::size_t run = line > 0 ? 0 : ordinary_run(bytes + i, n - i);
      if (line > 0) {
        take_line(bytes + i, line);
        i += line;
      } else if (run > 0) {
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

  // How many bytes of the text are kept.
  std::size_t kept() const { return kept_; }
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
      out_[kept_++] = c;  // the overflowing character: the library needs to see it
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
    out_[kept_++] = c;
    return true;
  }

  // How many of the `n` bytes at `bytes` go in as they are, in one piece:
  // characters other than LF, CR and NUL that the current row still holds,
  // not right after a CR (take_one notes a lone CR). Lines end in CR LF
  // mostly: the CR is looked for first, then LF and NUL before it, each
  // with the C library's scan of many bytes at a time.
  std::size_t ordinary_run(const char* bytes, std::size_t n) const {
    if (previous_ == '\r' || t_->lines == KLREPORT_MAX_LINES) return 0;
    const std::size_t room = std::min<std::size_t>(n, kRowWidth - column_);
    return before_first(bytes, before_first(bytes, before_first(bytes, room, '\r'), '\n'), '\0');
  }

  // The length of the line at `bytes`, its LF included, when it is a plain
  // one that goes in whole as it is: it starts a row the table still has,
  // has no NUL (none in the `n` bytes) and fits the row, and its only CR,
  // if any, is the one before its LF. 0 for any other.
  std::size_t plain_line(const char* bytes, std::size_t n) const {
    if (column_ != 0 || previous_ == '\r' || t_->lines == KLREPORT_MAX_LINES) return 0;
    const std::size_t lf = before_first(bytes, std::min<std::size_t>(n, kRowWidth + 1), '\n');
    if (lf == n || lf > kRowWidth) return 0;
    const std::size_t characters = lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf;
    if (characters == kRowWidth || before_first(bytes, characters, '\r') != characters) return 0;
    return lf + 1;
  }

  void take_line(const char* bytes, std::size_t length) {
    if (out_ + kept_ != bytes) std::memmove(out_ + kept_, bytes, length);
    kept_ += length;
    offset_ += length;
    previous_ = '\n';
    t_->saw_lf = true;
    ++t_->lines;
  }

  void take_run(const char* bytes, std::size_t run) {
    if (out_ + kept_ != bytes) std::memmove(out_ + kept_, bytes, run);
    kept_ += run;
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
  char* out_ = nullptr;       // the text's storage
  std::size_t kept_ = 0;      // bytes of it kept
  std::uint32_t column_ = 0;  // characters of the current line, CRs not counted
  std::uint64_t offset_ = 0;
  char previous_ = '\0';
};

// How many bytes the next read asks for. A regular file is read whole, as
// far as a read can take it, so that the text's pages are the only ones it
// fills; anything else in pieces of a pipe's size. The text is filled with
// zeros up to the end of what a read asks for, so asking for much more than
// comes would touch pages for nothing.
std::size_t read_room(const input_s& input, std::uint64_t offset) {
  constexpr std::size_t kPiece = 65536;
  constexpr std::size_t kLeast = 4096;   // also the read that finds the end
  constexpr std::size_t kMost = 262144;  // a file larger than its report needs is read in these
  if (!input.status.regular) return kPiece;
  const std::uint64_t left = input.status.size > offset ? input.status.size - offset : 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(left, kLeast), kMost));
}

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

void make_room(std::string* text, std::size_t room, const input_s& input) {
  const bool fresh = text->capacity() < room;
  text->reserve(room);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // A new text's pages come fresh from the system, and each would take a
  // fault of its own as the first read fills it: those the input fills are
  // made in one call instead. A text a batch reuses from its earlier inputs
  // has its pages already. Where the call fails, the faults come as they
  // would have.
  if (!fresh || !input.status.regular) return;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(text->data());
  const std::size_t fill = static_cast<std::size_t>(std::min<std::uint64_t>(input.status.size, text->capacity()));
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + fill) / page * page;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)fresh;
  (void)input;
#endif
}

bool read_transcript(input_s* input, transcript_s* transcript, std::string* error) {
  // The input is read straight into the text, which the splitter then
  // keeps in place. Until the end the text's size is how far it holds bytes
  // (read, or the zeros of a resize), so that no byte of it is filled twice.
  std::string& text = transcript->text;
  text.clear();
  splitter_s splitter(transcript);
  std::uint64_t offset = 0;
  bool more = true;
  int failure = 0;
  while (more) {
    const std::size_t at = splitter.kept();
    const std::size_t room = read_room(*input, offset);
    if (text.size() < at + room) text.resize(at + room);
    const ssize_t got = read(input->fd, &text[at], room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    offset += static_cast<std::uint64_t>(got);
    more = splitter.take(&text[0], &text[at], static_cast<std::size_t>(got));
  }
  text.resize(splitter.kept());
  transcript->unended_line = splitter.inside_line();
  close_input(input);
  if (failure != 0) *error = reason(input->name, failure);
  return failure == 0;
}

}  // namespace klreport_cli
