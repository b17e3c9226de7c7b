/*
 * Turns 8-bit text into UTF-8 markup one byte at a time, either into a caller's buffer or in
 * bounded runs to the sink. Each byte is escaped without regard to its neighbours, so a run may
 * end anywhere in the text.
 */
#include "pictures/markup_text.h"

#include <cstring>

#include "formats/sink_writer.h"
#include "pictures/picture_state.h"

namespace klreport {
namespace {

// Bytes escaped per sink reservation.
constexpr std::size_t kBytesPerReserve = 512;

// Takes code points up to 0xFFFF, as there is no four-byte form; 0xE9 becomes C3 A9.
char* put_utf8(char* o, unsigned code_point) {
  if (code_point < 0x80) {
    *o++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *o++ = static_cast<char>(0xC0 | code_point >> 6);
    *o++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *o++ = static_cast<char>(0xE0 | code_point >> 12);
    *o++ = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    *o++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return o;
}

// Leaves out the terminating zero. An entity longer than kMarkupBytesPerByte would overrun the
// callers' room.
char* put_entity(char* o, const char* entity) {
  const std::size_t n = std::strlen(entity);
  std::memcpy(o, entity, n);
  return o + n;
}

constexpr unsigned kControlPictures = 0x2400;
constexpr unsigned kDeletePicture = 0x2421;
constexpr unsigned kReplacement = 0xFFFD;

char* put_escaped(char* o, unsigned char c) {
  switch (c) {
    case '&': return put_entity(o, "&amp;");
    case '<': return put_entity(o, "&lt;");
    case '>': return put_entity(o, "&gt;");
    case '"': return put_entity(o, "&quot;");
    case '\'': return put_entity(o, "&#39;");
    default: break;
  }
  if (c < 0x20) return put_utf8(o, kControlPictures + c);
  if (c == 0x7F) return put_utf8(o, kDeletePicture);
  if (c >= 0x80 && c < 0xA0) return put_utf8(o, kReplacement);
  return put_utf8(o, c);
}

}  // namespace

// Adds no terminating zero; a zero byte in the input becomes U+2400.
std::size_t escape_markup(char* out, const char* text, std::size_t length) {
  char* o = out;
  for (std::size_t i = 0; i < length; ++i) o = put_escaped(o, static_cast<unsigned char>(text[i]));
  return static_cast<std::size_t>(o - out);
}

void sink_put_markup(pictures_state& ps, const char* text, std::size_t length) {
  while (length > 0) {
    const std::size_t n = length < kBytesPerReserve ? length : kBytesPerReserve;
    // Reserves for the worst case, 3072 bytes for a full run, then commits only up to the end
    // actually written.
    char* o = sink_reserve(ps.text->sink, n * kMarkupBytesPerByte);
    sink_commit(ps.text->sink, o + escape_markup(o, text, n));
    text += n;
    length -= n;
  }
}

// Stops at the first zero byte.
void sink_put_markup(pictures_state& ps, const char* text) { sink_put_markup(ps, text, std::strlen(text)); }

}  // namespace klreport
