// Output of the formats made from the records (JSON Lines, the summary and
// the like): their text is formatted into the chunk of a sink_s, the run's,
// and handed to the caller's klreport_sink whenever the chunk is full and
// once at the end.
//
// Nothing is allocated and the report buffer is not used, so these formats
// have no length limit: a long output simply comes in more deliveries. A
// delivery may end anywhere, even inside a line or a multi-byte character;
// the sink sees the text as a stream.
//
// Numbers are written without the C library's formatting, so they read the
// same in every locale: "." is the decimal separator and there is no digit
// grouping. One output at a time in a sink_s.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

namespace klreport {

// Text bytes per delivery; the chunk has one byte more for the terminator a
// sink is promised.
constexpr std::size_t kSinkChunkCapacity = 65536;

struct sink_s {
  char chunk[kSinkChunkCapacity + 1];
  std::size_t fill;
  std::uint64_t delivered;
  klreport_sink out_sink;
  void* out_user;
};

// Starts an output to `sink` with `user` (null sink: the text is formatted
// and dropped). Empties the chunk and the byte count.
void sink_open(sink_s& k, klreport_sink sink, void* user);
// Delivers what the chunk still holds, if anything, and ends the output.
void sink_close(sink_s& k);
// Bytes written since sink_open, delivered or not.
std::uint64_t sink_written(sink_s& k);

// Appends `length` bytes of `text`; any length, split over deliveries.
void sink_put(sink_s& k, const char* text, std::size_t length);
// Appends a NUL-terminated text.
void sink_put(sink_s& k, const char* text);
void sink_put_char(sink_s& k, char c);
template <std::size_t N>
void sink_put_literal(sink_s& k, const char (&text)[N]) {
  sink_put(k, text, N - 1);
}

// Hands what the chunk holds, if anything, to the sink and empties it.
void sink_deliver(sink_s& k);

// Room for `n` bytes (n <= kSinkChunkCapacity) at the end of the chunk,
// delivering first if it has less; then sink_commit(end of what was written).
// For texts built in place, such as numbers and whole rows: inline, as a
// row's line takes one of each.
inline char* sink_reserve(sink_s& k, std::size_t n) {
  if (n > kSinkChunkCapacity - k.fill) sink_deliver(k);
  return k.chunk + k.fill;
}
inline void sink_commit(sink_s& k, char* end) { k.fill = static_cast<std::size_t>(end - k.chunk); }

// Decimal integers, as "%llu" and "%lld" print them.
void sink_put_unsigned(sink_s& k, std::uint64_t v);
void sink_put_signed(sink_s& k, std::int64_t v);
// The dose rate as the CSV report prints it: six decimals ("%f").
void sink_put_fixed6(sink_s& k, float v);
// `decimals` decimals (0 .. 17), rounded to nearest from the exact binary value.
void sink_put_fixed(sink_s& k, double v, int decimals);
// The shortest decimal that reads back to the same float, or double: plain
// ("0.101469", "40.17057", "300") or, where that is shorter, with an
// exponent ("1e-05"). Every such text is a JSON number. Infinities and NaN
// have no JSON number and are not written: these return false instead.
bool sink_put_shortest(sink_s& k, float v);
bool sink_put_shortest(sink_s& k, double v);

}  // namespace klreport
