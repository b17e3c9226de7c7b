// The module's memchr and strlen (web/byte_search.cpp) against a byte loop:
// every start within two blocks, every length up to six blocks, keys at the
// edges of a signed and an unsigned byte, the match before, at, inside and
// just past the range, and a search that ends at the last byte of the
// memory, where a load past the block would trap. Run under node by
// scripts/test-web; it prints each mismatch and exits 1 if there was one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const void* loop_memchr(const unsigned char* s, int c, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == static_cast<unsigned char>(c)) return s + i;
  }
  return nullptr;
}

alignas(16) unsigned char g_bytes[256];
int g_wrong = 0;

void expect(bool same, const char* what, std::size_t start, std::size_t n, int c, long at) {
  if (same) return;
  ++g_wrong;
  std::printf("%s: start %zu, length %zu, key %d, match at %ld\n", what, start, n, c, at);
}

// The bytes around [start, start + n) hold `c` just outside the range and,
// when `at` is in it, at `at`; every other byte is `fill`.
void memchr_case(std::size_t start, std::size_t n, int c, long at, unsigned char fill) {
  std::memset(g_bytes, fill, sizeof g_bytes);
  const auto key = static_cast<unsigned char>(c);
  if (start > 0) g_bytes[start - 1] = key;
  g_bytes[start + n] = key;
  if (at >= 0 && static_cast<std::size_t>(at) < n) g_bytes[start + static_cast<std::size_t>(at)] = key;
  const unsigned char* s = g_bytes + start;
  expect(std::memchr(s, c, n) == loop_memchr(s, c, n), "memchr", start, n, c, at);
}

void memchr_cases() {
  const int keys[] = {0, '\n', '\r', 0x7F, 0x80, 0xFF, -1, 256 + '\n'};
  for (std::size_t start = 0; start < 32; ++start) {
    for (std::size_t n = 0; n <= 96; ++n) {
      for (const int c : keys) {
        for (long at = -1; at <= static_cast<long>(n); ++at) {
          memchr_case(start, n, c, at, static_cast<unsigned char>(c ^ 1));
        }
      }
    }
  }
}

void strlen_cases() {
  for (std::size_t start = 0; start < 32; ++start) {
    for (std::size_t n = 0; n <= 96; ++n) {
      std::memset(g_bytes, 'x', sizeof g_bytes);
      if (start > 0) g_bytes[start - 1] = 0;
      g_bytes[start + n] = 0;
      const auto got = std::strlen(reinterpret_cast<const char*>(g_bytes + start));
      expect(got == n, "strlen", start, n, 0, static_cast<long>(n));
    }
  }
}

// A text whose NUL, and a byte searched for, is the memory's last byte: the
// last block ends exactly there.
void memory_end_cases() {
  const std::uintptr_t end = __builtin_wasm_memory_size(0) * std::uintptr_t{65536};
  auto* last = reinterpret_cast<unsigned char*>(end - 1);
  for (std::size_t n = 0; n < 40; ++n) {
    unsigned char* s = last - n;
    std::memset(s, 'x', n);
    *last = 0;
    expect(std::strlen(reinterpret_cast<const char*>(s)) == n, "strlen at the memory's end", 0, n, 0, 0);
    *last = '\n';
    expect(std::memchr(s, '\n', n + 1) == last, "memchr at the memory's end", 0, n + 1, '\n', 0);
    expect(std::memchr(s, '\r', n + 1) == nullptr, "memchr at the memory's end", 0, n + 1, '\r', -1);
  }
}

}  // namespace

int main() {
  memchr_cases();
  strlen_cases();
  memory_end_cases();
  std::printf("byte search: %d wrong\n", g_wrong);
  return g_wrong == 0 ? 0 : 1;
}
