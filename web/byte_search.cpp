// The C library's memchr and strlen for the module, sixteen bytes a step.
//
// Every run looks for the transcript's first NUL and then, line by line, for
// each LF and for a CR in the line before it: some 400 KB searched for a
// maximal transcript, about a twentieth of a CSV run and more of the record
// run in the library's own memchr, which looks at four bytes a step; and
// every dump line's length is checked with a strlen. These compare sixteen
// bytes at once and take the first match from the mask of the comparison.
//
// Their loads are aligned 16-byte blocks, which may reach before the first byte
// and past the last one asked for; a block that holds one byte of the memory
// lies whole inside it, since the memory grows in pages of 64 KiB, so the
// loads never trap, and the bytes outside the range never count.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kBlock = 16;

// The bits of the bytes equal to `key` in the aligned block at `block`.
std::uint32_t matches(const unsigned char* block, v128_t key) {
  const v128_t bytes = wasm_v128_load(block);
  return static_cast<std::uint32_t>(wasm_i8x16_bitmask(wasm_i8x16_eq(bytes, key)));
}

// The first byte equal to `key` at or after s, which must exist.
const unsigned char* first_match(const unsigned char* s, v128_t key) {
  const std::size_t skip = reinterpret_cast<std::uintptr_t>(s) % kBlock;
  const unsigned char* block = s - skip;
  std::uint32_t found = matches(block, key) >> skip << skip;
  while (found == 0) {
    block += kBlock;
    found = matches(block, key);
  }
  return block + __builtin_ctz(found);
}

}  // namespace

extern "C" std::size_t strlen(const char* text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  return static_cast<std::size_t>(first_match(s, wasm_i8x16_splat(0)) - s);
}

extern "C" void* memchr(const void* source, int c, std::size_t n) {
  if (n == 0) return nullptr;
  const auto* s = static_cast<const unsigned char*>(source);
  const v128_t key = wasm_i8x16_splat(static_cast<std::int8_t>(c));
  const std::size_t skip = reinterpret_cast<std::uintptr_t>(s) % kBlock;
  const unsigned char* block = s - skip;
  // The first block without the bytes before s; then whole blocks.
  std::uint32_t found = matches(block, key) >> skip;
  std::size_t at = 0;  // index in s of the first byte `found` covers
  std::size_t next = kBlock - skip;
  for (;;) {
    if (found != 0) {
      const std::size_t i = at + static_cast<std::size_t>(__builtin_ctz(found));
      return i < n ? const_cast<unsigned char*>(s + i) : nullptr;
    }
    if (next >= n) return nullptr;
    at = next;
    found = matches(s + at, key);
    next += kBlock;
  }
}
