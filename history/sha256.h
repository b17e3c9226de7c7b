// SHA-256 of a transcript's bytes: what identifies a readout in the history,
// so that importing the same transcript twice adds nothing. A cryptographic
// hash, because two different transcripts must never pass for one: a
// collision would silently drop a readout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace klreport_history {

using digest_t = std::array<std::uint8_t, 32>;

class sha256_s {
 public:
  sha256_s();
  void update(const void* data, std::size_t length);
  digest_t finish();

 private:
  void block(const std::uint8_t* p);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes so far
};

// The digest of `length` bytes at `data`, as 64 lower-case hexadecimal digits.
std::string sha256_hex(const void* data, std::size_t length);

}  // namespace klreport_history
