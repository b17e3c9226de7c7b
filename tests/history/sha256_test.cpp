// SHA-256 against the published test vectors, fed whole and in pieces that
// straddle the 64-byte blocks.
#include "history/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A null digest means that no reference value is given: such a message only checks that hashing in
// pieces agrees with hashing it whole.
struct vector_s {
  std::string message;
  const char* digest;
};

const vector_s kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {std::string(55, 'x'), nullptr},  // the longest message with its length in one block
    {std::string(64, 'x'), nullptr},
};

// The high four bits come first: the byte 0xe3 gives "e3". The braces make a string of two
// characters.
std::string hex(const klreport_history::digest_t& d) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (const std::uint8_t b : d) s += std::string{kDigits[b >> 4], kDigits[b & 15]};
  return s;
}

TEST(Sha256, KnownVectorsWholeAndInPieces) {
  for (const vector_s& v : kVectors) {
    const std::string whole = klreport_history::sha256_hex(v.message.data(), v.message.size());
    if (v.digest != nullptr) {
      EXPECT_EQ(whole, v.digest) << v.message.substr(0, 20);
    }
    // 63 and 65 move the cut by one byte against the block at each step, while 64 meets the block
    // ends exactly.
    for (const std::size_t piece : {1u, 7u, 63u, 64u, 65u}) {
      // A new hasher for each piece size, so no state carries over from the last.
      klreport_history::sha256_s h;
      for (std::size_t at = 0; at < v.message.size(); at += piece) {
        // The last piece may be shorter: 64 bytes in sevens are nine full pieces and one byte. The
        // empty message gets no update at all, only finish.
        h.update(v.message.data() + at, std::min(piece, v.message.size() - at));
      }
      EXPECT_EQ(hex(h.finish()), whole) << "pieces of " << piece;
    }
  }
}

}  // namespace
