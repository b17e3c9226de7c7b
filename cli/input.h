// Reading the transcript: only as much of the input as decides the report.
#pragma once

#include <cstdint>
#include <string>

#include "cli/platform.h"

namespace klreport_cli {

// The transcript as the library is handed it, and what the command saw on
// the way. The library stops at the first NUL byte, at the first character
// after its 2485th LF (row overflow) and at the first character after 123
// characters of a line (column overflow), and it drops every CR; so the
// reader stops at the same places and keeps one CR of each run of CRs (the
// first CR of a run may be the character that overflows; the others are
// dropped in any case). What is kept is at most about 600 KB, whatever the
// size of the input (while it is read, the text holds at most one read of
// 256 KiB more), and gives the report the whole input would give.
struct transcript_s {
  std::string text;
  std::uint32_t lines = 0;  // LF-terminated lines kept
  bool saw_lf = false;
  bool saw_lone_cr = false;   // a CR that no LF follows directly
  bool unended_line = false;  // the text ends in characters without an LF, which the library does not read
  bool has_nul = false;
  std::uint64_t nul_offset = 0;  // byte offset of the NUL in the input
  std::uint32_t nul_line = 0;    // 1-based line that holds it
};

struct input_s {
  int fd = -1;
  std::string name;  // for messages: the path, or "standard input"
  file_status_s status;
};

// Opens `path` ("-": standard input). A directory is refused with the
// system's "Is a directory"; with `regular_only`, so is anything but a
// regular file, found on the open descriptor, so that no file swapped in
// after a check (a FIFO without a writer) can hang the open. Without it a
// named FIFO is read as a pipe is, once its writer comes.
bool open_input(const std::string& path, bool regular_only, input_s* input, std::string* error);

// Closes `input` unless it is standard input.
void close_input(input_s* input);

// Gives `text` room for `room` bytes before `input` is read into it; the
// pages of new room that a regular file's bytes will fill are made at once.
void make_room(std::string* text, std::size_t room, const input_s& input);

// Reads from `input` until the report is decided, then closes it.
bool read_transcript(input_s* input, transcript_s* transcript, std::string* error);

}  // namespace klreport_cli
