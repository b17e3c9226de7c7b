// What the rule checkers share: a broken rule aborts with its text, so that
// the fuzzer keeps the input as a crash; the outputs that come in chunks are
// collected chunk by chunk, each chunk held to its bounds.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace klreport_fuzz {

constexpr std::size_t kChunkCapacity = 65536;

[[noreturn]] inline void violated(const char* rule) {
  std::fprintf(stderr, "klreport_fuzz: violated: %s\n", rule);
  std::abort();
}

inline void require(bool ok, const char* rule) {
  if (!ok) violated(rule);
}

inline bool starts_with(const std::string& s, std::size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

// A sink for the chunked formats: appends to the std::string at `user`.
inline void collect(void* user, const char* text, std::size_t length) {
  require(length > 0 && length <= kChunkCapacity, "a chunk holds 1 to 65536 bytes");
  require(text[length] == '\0', "a chunk is terminated");
  static_cast<std::string*>(user)->append(text, length);
}

// The whole output of `format` for `transcript`, whose text report ended in
// `code`.
inline std::string run(const std::string& transcript, klreport_format format, std::int32_t code) {
  std::string out;
  require(klreport_report(transcript.data(), transcript.size(), format, 0, collect, &out, nullptr) == code,
          "the same code as the text report");
  return out;
}

}  // namespace klreport_fuzz
