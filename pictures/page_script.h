// The script of the HTML page's plot (pictures/page_script.cpp says what it
// does); inline in the page, which needs no other file.
#pragma once

namespace klreport {

extern const char kPageScript[];

}  // namespace klreport
