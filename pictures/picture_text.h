// The text formats' state that the picture being made writes through: its
// sink, its UTC dates, the JSON strings and the summary block of the page.
//
// The pictures keep their scan, layout and drawing in buffers of their own
// that every run shares, one picture at a time under the facade's lock; for
// that time this names the run's formats_state.
#pragma once

#include "formats/format_state.h"

namespace klreport {

extern formats_state* picture_text_state;

inline formats_state& picture_text() { return *picture_text_state; }

}  // namespace klreport
