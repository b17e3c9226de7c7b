// Device text in SVG and HTML. The detector's text is 8-bit and may hold any
// byte; it is shown as Latin-1, written as UTF-8 with the markup characters
// escaped, so that no byte of it can end an element or an attribute. Control
// codes, which XML does not allow and a page would not show, are written as
// their visible Unicode pictures (0x01 as U+2401 "␁", DEL as U+2421 "␡");
// 0x80-0x9F, which Latin-1 leaves to control codes too, as U+FFFD "�".
#pragma once

#include <cstddef>

#include "pictures/picture_state.h"
namespace klreport {

// Bytes of the escaped text of one byte at most ("&quot;").
constexpr std::size_t kMarkupBytesPerByte = 6;

// The escaped text of `length` bytes at `text` into `out`, which has room
// for kMarkupBytesPerByte * length bytes; returns its length.
std::size_t escape_markup(char* out, const char* text, std::size_t length);

// The same, appended to the sink output (formats/sink_writer.h).
void sink_put_markup(pictures_state& ps, const char* text, std::size_t length);
void sink_put_markup(pictures_state& ps, const char* text);

}  // namespace klreport
