/*
 * Gathers text in the chunk of a sink_s and passes it on when an append needs more room. Long
 * texts are split across chunks, while numbers are built in place: sink_reserve makes room, a
 * formatter writes there, and sink_commit moves fill to the end it returned. sink_open has to come
 * first, and sink_close hands over the remainder.
 */
#include "formats/sink_writer.h"

#include <cmath>
#include <cstring>

#include "formats/shortest_decimal.h"
#include "report/decimal.h"

namespace klreport {
namespace {

// Out of line and cold: the appends that find room, nearly all of them,
// then save no registers for it.
void deliver(sink_s& k) { sink_deliver(k); }

}  // namespace

__attribute__((noinline, cold)) void sink_deliver(sink_s& k) {
  if (k.fill == 0) return;
  k.chunk[k.fill] = '\0';
  if (k.out_sink != nullptr) k.out_sink(k.out_user, k.chunk, k.fill);
  // Counted with a null sink too, so sink_written gives the same total whether or not the text
  // goes anywhere.
  k.delivered += k.fill;
  k.fill = 0;
}

void sink_open(sink_s& k, klreport_sink sink, void* user) {
  k.out_sink = sink;
  k.out_user = user;
  k.fill = 0;
  k.delivered = 0;
}

void sink_close(sink_s& k) {
  deliver(k);
  k.out_sink = nullptr;
  k.out_user = nullptr;
}

std::uint64_t sink_written(sink_s& k) { return k.delivered + k.fill; }

void sink_put(sink_s& k, const char* text, std::size_t length) {
  // A text that exactly fills the chunk stays there until a later append or the close. With fill
  // at 65530 and length 10, 6 bytes complete the chunk, it is delivered, and the other 4 start the
  // next one.
  while (length > kSinkChunkCapacity - k.fill) {
    const std::size_t room = kSinkChunkCapacity - k.fill;
    std::memcpy(k.chunk + k.fill, text, room);
    k.fill += room;
    text += room;
    length -= room;
    deliver(k);
  }
  std::memcpy(k.chunk + k.fill, text, length);
  k.fill += length;
}

void sink_put(sink_s& k, const char* text) { sink_put(k, text, std::strlen(text)); }

void sink_put_char(sink_s& k, char c) {
  if (k.fill == kSinkChunkCapacity) deliver(k);
  k.chunk[k.fill++] = c;
}

void sink_put_unsigned(sink_s& k, std::uint64_t v) { sink_commit(k, put_decimal(sink_reserve(k, 20), v)); }

void sink_put_signed(sink_s& k, std::int64_t v) {
  char* o = sink_reserve(k, 21);
  if (v < 0) *o++ = '-';
  // The magnitude in unsigned arithmetic: -INT64_MIN does not fit an int64.
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  sink_commit(k, put_decimal(o, magnitude));
}

void sink_put_fixed6(sink_s& k, float v) {
  char* o = sink_reserve(k, kDecimalCapacity);
  sink_commit(k, o + format_fixed6(o, v));
}

void sink_put_fixed(sink_s& k, double v, int decimals) {
  sink_commit(k, put_fixed(sink_reserve(k, kNumberCapacity), v, decimals));
}

bool sink_put_shortest(sink_s& k, float v) {
  // put_shortest takes finite values only; testing before the reserve means a false return leaves
  // the sink untouched.
  if (!std::isfinite(v)) return false;
  sink_commit(k, put_shortest(sink_reserve(k, kNumberCapacity), v));
  return true;
}

bool sink_put_shortest(sink_s& k, double v) {
  if (!std::isfinite(v)) return false;
  sink_commit(k, put_shortest(sink_reserve(k, kNumberCapacity), v));
  return true;
}

}  // namespace klreport
