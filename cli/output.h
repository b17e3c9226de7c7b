// Where the report goes: standard output, or a file that is replaced only
// once the whole report has been written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "cli/platform.h"

namespace klreport_cli {

class output_s {
 public:
  // `sync`: a temporary file is on disk before it is renamed over its target,
  // so that not even a crash of the machine leaves a half-written report.
  // `batch`: a report of a batch, which syncs its reports at its end
  // instead; its own signal handler removes the temporary files (see
  // remove_live_temporaries), a new report is made without a name where the
  // file system can, and its writeback starts as soon as it is written.
  // `new_mode`: what new_file_mode says, asked once for a whole batch.
  explicit output_s(bool sync = true, bool batch = false, unsigned new_mode = 0)
      : sync_(sync), batch_(batch), new_mode_(new_mode) {}
  output_s(const output_s&) = delete;
  output_s& operator=(const output_s&) = delete;
  // Removes the temporary file of an output that was not committed.
  ~output_s();

  // Opens `path` ("-": standard output). A file that does not exist yet, or
  // a regular file of the user's own that the user may write in a directory
  // the user may write, is written to a temporary file in its directory and
  // replaced by it. A regular file that ">" could write but that may not be
  // replaced (another's file, a read-only directory) gets the report in
  // place, once it is complete; one that ">" could not write is refused. Any
  // other file (a terminal, a pipe, /dev/null) is written in place.
  bool open(const std::string& path, std::string* error);
  // The first failed write is remembered and reported by commit.
  void write(const char* text, std::size_t length);
  void print(const std::string& text) { write(text.data(), text.size()); }
  // Flushes and closes; a temporary file is renamed over its target. On any
  // failure the target is left as it was.
  bool commit(std::string* error);

 private:
  bool open_in_place(std::string* error);
  bool open_temporary(const std::string& target, unsigned mode, std::string* error);
  bool open_rewrite(int fd, std::string* error);
  bool finish_rewrite(std::string* error);
  void fail(int error);
  bool finish_temporary(std::string* error);
  void start_writeback(int fd);
  void give_up_slot();

  std::FILE* file_ = nullptr;
  std::string name_;      // for messages: the path, or "standard output"
  std::string target_;    // the file the temporary file replaces; empty: written in place
  unsigned mode_ = 0;     // of the replaced file, or what a new file gets
  int rewrite_ = -1;      // the file written in place once the report is complete; -1: none
  int failure_ = 0;       // errno of the first failure
  int slot_ = -1;         // of the named temporary file, for the signal handler
  bool unnamed_ = false;  // the report is a file without a name until the commit
  bool sync_;
  bool batch_;
  unsigned new_mode_;
};

// Removes every named temporary file being written; safe inside a signal
// handler, where it is meant for a batch's handler.
void remove_live_temporaries();

// True when `output` ("-": standard output) is the regular file `input` is.
bool is_input_file(const file_status_s& input, const std::string& output);

}  // namespace klreport_cli
