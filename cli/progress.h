// The progress line of a batch on a terminal: files done of the total, the
// rate and the time left, redrawn in place. Lines printed through it appear
// above the progress line.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace klreport_cli {

class progress_s {
 public:
  // Draws nothing unless `on` (standard error is a terminal).
  progress_s(bool on, std::size_t total);

  // Prints `text` (whole lines) on standard error.
  void print(const std::string& text);
  // One more file done; redraws at most ten times a second.
  void step();
  // Removes the progress line.
  void clear();

 private:
  void draw();

  bool on_;
  bool shown_ = false;
  std::size_t total_;
  std::size_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
};

// Writes all of `text` to standard error.
void write_stderr(const std::string& text);

}  // namespace klreport_cli
