#include "formats/sink_writer.h"

#include <cmath>
#include <cstring>

#include "report/decimal.h"
#include "formats/shortest_decimal.h"

namespace klreport {
namespace {

char chunk[kSinkChunkCapacity + 1];
std::size_t fill = 0;
std::uint64_t delivered = 0;
klreport_sink out_sink = nullptr;
void* out_user = nullptr;

void deliver() {
  if (fill == 0) return;
  chunk[fill] = '\0';
  if (out_sink != nullptr) out_sink(out_user, chunk, fill);
  delivered += fill;
  fill = 0;
}

}  // namespace

void sink_open(klreport_sink sink, void* user) {
  out_sink = sink;
  out_user = user;
  fill = 0;
  delivered = 0;
}

void sink_close() {
  deliver();
  out_sink = nullptr;
  out_user = nullptr;
}

std::uint64_t sink_written() { return delivered + fill; }

void sink_put(const char* text, std::size_t length) {
  while (length > kSinkChunkCapacity - fill) {
    const std::size_t room = kSinkChunkCapacity - fill;
    std::memcpy(chunk + fill, text, room);
    fill += room;
    text += room;
    length -= room;
    deliver();
  }
  std::memcpy(chunk + fill, text, length);
  fill += length;
}

void sink_put(const char* text) { sink_put(text, std::strlen(text)); }

void sink_put_char(char c) {
  if (fill == kSinkChunkCapacity) deliver();
  chunk[fill++] = c;
}

char* sink_reserve(std::size_t n) {
  if (n > kSinkChunkCapacity - fill) deliver();
  return chunk + fill;
}

void sink_commit(char* end) { fill = static_cast<std::size_t>(end - chunk); }

void sink_put_unsigned(std::uint64_t v) { sink_commit(put_decimal(sink_reserve(20), v)); }

void sink_put_signed(std::int64_t v) {
  char* o = sink_reserve(21);
  if (v < 0) *o++ = '-';
  // The magnitude in unsigned arithmetic: -INT64_MIN does not fit an int64.
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  sink_commit(put_decimal(o, magnitude));
}

void sink_put_fixed6(float v) {
  char* o = sink_reserve(kDecimalCapacity);
  sink_commit(o + format_fixed6(o, v));
}

void sink_put_fixed(double v, int decimals) { sink_commit(put_fixed(sink_reserve(kNumberCapacity), v, decimals)); }

bool sink_put_shortest(float v) {
  if (!std::isfinite(v)) return false;
  sink_commit(put_shortest(sink_reserve(kNumberCapacity), v));
  return true;
}

bool sink_put_shortest(double v) {
  if (!std::isfinite(v)) return false;
  sink_commit(put_shortest(sink_reserve(kNumberCapacity), v));
  return true;
}

}  // namespace klreport
