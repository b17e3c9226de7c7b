// What the command says on standard error about a run: where and why the
// analysis stopped, with a hint in the detector's terms, and the warnings.
// Each appends its lines to `messages`; the caller prints them.
#pragma once

#include <klreport/klreport_c.h>

#include <string>

#include "cli/input.h"

namespace klreport_cli {

// Whether the run found no readout at all: an empty input, or one without a
// "v" or "b" command line.
bool is_not_transcript(const klreport_result& result);

// For a run that did not decode the whole log: "klreport: FILE:LINE: ...",
// with the rows a salvaged run recovered, and, where it helps, a hint; a run
// without `salvage` also tells what --salvage would recover. For no readout
// at all: "klreport: FILE: not a readout transcript: ...". `file` is the
// input's name ("<stdin>").
void explain_stop(const std::string& file, const transcript_s& transcript, const klreport_result& result, bool salvage,
                  std::string* messages);

// For a --salvage run that stopped but salvaged nothing: why there was
// nothing to salvage.
void explain_nothing_salvaged(const transcript_s& transcript, std::string* messages);

// The NUL byte that ended the text, with its line and offset.
void warn_about_nul(const std::string& file, const transcript_s& transcript, std::string* messages);

// The data bytes of an old addressed dump that are not hexadecimal but were
// read (as far as their digits go) by a run with `salvage`.
void warn_about_dump_bytes(const std::string& file, const transcript_s& transcript, bool salvage,
                           std::string* messages);

// A CSV or text report that reached its limit and lacks the log from the
// result's cut_line on.
void warn_about_cut(const std::string& file, const klreport_result& result, std::string* messages);

}  // namespace klreport_cli
