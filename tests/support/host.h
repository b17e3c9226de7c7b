// What the tests ask of the host system, on POSIX systems and on Windows:
// the environment, the C library's own UTC split, and a shell command's
// output and exit status.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace klreport_test {

// Sets the variable `name` to `value`, or removes it for nullptr, and
// rereads TZ.
inline void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");  // "" removes it
  _tzset();
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
  tzset();
#endif
}

// Puts the variable back as it was when the object was made.
class environment_guard {
 public:
  explicit environment_guard(const char* name)
      : name_(name), had_(std::getenv(name) != nullptr), value_(had_ ? std::getenv(name) : "") {}
  ~environment_guard() { set_environment(name_.c_str(), had_ ? value_.c_str() : nullptr); }
  environment_guard(const environment_guard&) = delete;
  environment_guard& operator=(const environment_guard&) = delete;

 private:
  std::string name_;
  bool had_;
  std::string value_;
};

// The C library's UTC split of `t`.
inline bool c_library_utc(std::time_t t, std::tm* utc) {
#if defined(_WIN32)
  return gmtime_s(utc, &t) == 0;
#else
  return gmtime_r(&t, utc) != nullptr;
#endif
}

// `path` quoted for the shell that runs commands: sh, or cmd on Windows.
inline std::string shell_quoted(const std::string& path) {
#if defined(_WIN32)
  return '"' + path + '"';
#else
  return '\'' + path + '\'';
#endif
}

struct command_run_s {
  std::string out;  // standard output, byte for byte
  int status = -1;  // exit status; -1 if the command did not exit normally
};

inline command_run_s run_command(const std::string& command) {
  command_run_s r;
#if defined(_WIN32)
  // cmd takes the whole line, outer quotes included, as its command.
  std::FILE* pipe = _popen(('"' + command + '"').c_str(), "rb");
#else
  std::FILE* pipe = popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return r;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
#if defined(_WIN32)
  r.status = _pclose(pipe);
#else
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  return r;
}

}  // namespace klreport_test
