// What the command does differently on POSIX systems and on Windows: the
// arguments, the standard streams, interruption, and the file calls behind
// reading the transcript and replacing an output file. File names are UTF-8
// on both; on Windows they go to the system as UTF-16.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace klreport_cli {

// Before anything else in main: on Windows the arguments as UTF-8 (not in
// the 8-bit code page, and not expanded as wildcards) and standard input and
// output in binary mode, so that CR LF goes through byte for byte; on POSIX
// systems a write past a file-size limit fails with EFBIG instead of killing
// the process. On both, each closed standard stream gets a descriptor that
// fails every read and write, so that no file opened later takes its number.
void prepare_process(int* argc, char*** argv);

// What the command asks of a file: its kind, its permissions, and which file
// it is (`volume` and `file` tell two files apart, hard links being one).
struct file_status_s {
  bool directory = false;
  bool regular = false;
  unsigned mode = 0;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};

// Status of an open descriptor, or of the file at `path`; false with errno
// set when there is none.
bool status_of(int fd, file_status_s* status);
bool status_of(const std::string& path, file_status_s* status);

bool same_file(const file_status_s& a, const file_status_s& b);

// Opens `path` for reading, not inherited by child processes; -1 with errno
// set on failure. Where a directory cannot be opened, EISDIR says why.
int open_for_reading(const std::string& path);

// Opens `path` for writing in place ("wb"); nullptr with errno set.
std::FILE* open_in_place(const std::string& path);

// The pattern of a temporary file in the directory of `target`, for
// create_temporary. On POSIX systems its name is ".klreport-HOST-PID-XXXXXX",
// so that a later batch can tell the temporaries of processes on this host
// that ended without removing them (killed outright) from those of runs
// still going or of another host sharing the directory.
std::string temporary_beside(const std::string& target);

// This host's name as temporary files carry it: characters other than
// letters, digits, '.', '-' and '_' made '_'.
std::string host_name();

// Creates and opens a new file from `pattern`, whose last six characters
// "XXXXXX" it replaces; -1 with errno set.
int create_temporary(char* pattern);

// Gives the written file `fd` the permissions `mode` and, with `sync`, puts
// it on disk.
bool finish_file(int fd, unsigned mode, bool sync);

// Moves the file `from` over `to` in one step; false with errno set.
bool replace_file(const char* from, const char* to);

// Removes `path`; on POSIX systems safe inside a signal handler.
void remove_file(const char* path);

// The file a write to `path` lands in: the target of a symbolic link.
std::string resolved(const std::string& path);

// Permissions of a new file under the process's file-creation mask.
unsigned new_file_mode();

// Calls `handler` on an interruption (SIGINT, SIGTERM, and SIGHUP or
// SIGBREAK); nullptr restores the default.
void on_interruption(void (*handler)(int));

}  // namespace klreport_cli
