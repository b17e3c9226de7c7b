#include "cli/diagnosis.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/dump_bytes.h"
#include "cli/sections.h"

namespace klreport_cli {
namespace {

constexpr char kEndOfDump[] = "end of dump reached";

// The library's hint for where the analysis stopped.
std::string hint_for(const klreport_result& r) {
  char text[KLREPORT_HINT_CAPACITY];
  klreport_hint(&r, text, sizeof text);
  return text;
}

// Appends one formatted message to `messages`; a file name may make it long.
void say(std::string* messages, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(std::string* messages, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  if (length > 0) {
    const std::size_t start = messages->size();
    messages->resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(&(*messages)[start], static_cast<std::size_t>(length) + 1, format, again);
    messages->pop_back();
  }
  va_end(again);
}

std::string rows_text(std::int32_t rows) { return std::to_string(rows) + (rows == 1 ? " row" : " rows"); }

void hint(std::string* messages, const std::string& text) {
  if (!text.empty()) say(messages, "klreport: hint: %s\n", text.c_str());
}

// A transcript whose lines end in CR alone is one long line to the library.
void hint_about_cr_line_ends(const transcript_s& t, std::string* messages) {
  if (t.saw_lf || !t.saw_lone_cr) return;
  hint(messages,
       "the lines end in CR alone, not LF or CR LF; convert them first, e.g. tr '\\r' '\\n' < in.txt > out.txt");
}

// The byte-order mark of UTF-16 text, little- or big-endian. Its first NUL
// (the high byte of an ASCII character) ends the transcript at once.
bool is_utf16(const transcript_s& t) {
  const std::string& x = t.text;
  return x.size() >= 2 && ((x[0] == '\xFF' && x[1] == '\xFE') || (x[0] == '\xFE' && x[1] == '\xFF'));
}

void hint_about_utf16(const transcript_s& t, std::string* messages) {
  const char* mark = t.text[0] == '\xFF' ? "FF FE" : "FE FF";
  hint(messages, std::string("the transcript is UTF-16 text (it begins with the byte-order mark ") + mark +
                     "), not the detector's 8-bit text; convert it first, e.g. iconv -f UTF-16 -t LATIN1 < in.txt "
                     "> out.txt");
}

// The last line lacks its LF. Where that line is the end of a whole log
// dump, an LF is all that is missing; inside the dump the transcript was cut
// off, and an LF would only make the cut line fail.
std::string unended_line_hint(const transcript_s& t, std::int32_t stop, std::uint32_t last) {
  const std::string line = "line " + std::to_string(last) + ", the last, ";
  if (stop == KLREPORT_STOP_NO_DUMP && !reached_log(t.text + '\n')) {
    return "the answer to \"b\" (the log dump) ends early, in " + line +
           "which has no line end: the transcript was cut off; read the log out again";
  }
  return line + "has no line end and is not read; end it with LF";
}

// "; salvaged N rows from the log WHERE" after the stop of a salvaged run.
std::string salvaged_text(const klreport_result& r, const char* where) {
  if (r.salvaged == 0) return "";
  return "; salvaged " + rows_text(r.salvaged_rows) + " from the log " + where;
}

// A UTF-16 file or lines ended by CR alone: the text is a transcript, but
// not as the library reads one.
bool hint_about_encoding(const transcript_s& t, std::string* messages) {
  if (is_utf16(t)) {
    hint_about_utf16(t, messages);
    return true;
  }
  if (t.saw_lf || !t.saw_lone_cr) return false;
  hint_about_cr_line_ends(t, messages);
  return true;
}

void explain_end_of_transcript(const std::string& file, const transcript_s& t, const klreport_result& r,
                               std::string* messages) {
  const unsigned line = static_cast<unsigned>(r.line);
  if (line == 0) {
    say(messages, "klreport: %s: the transcript ended before its first line end (%s)\n", file.c_str(), kEndOfDump);
  } else {
    // The dump lines up to the last one verified: the salvaged log ends with it.
    say(messages, "klreport: %s:%u: the transcript ended after line %u (%s)%s\n", file.c_str(), line, line, kEndOfDump,
        salvaged_text(r, "up to this line").c_str());
  }
  if (hint_about_encoding(t, messages)) return;
  // After a NUL the warning has said why the text ends where it does.
  if (t.unended_line && !t.has_nul) return hint(messages, unended_line_hint(t, r.stop, line + 1));
  hint(messages, hint_for(r));
}

void explain_not_transcript(const std::string& file, const transcript_s& t, const klreport_result& r,
                            std::string* messages) {
  const char* why = r.stop == KLREPORT_STOP_EMPTY ? "it is empty" : "it has no \"v\" or \"b\" command line";
  say(messages, "klreport: %s: not a readout transcript: %s\n", file.c_str(), why);
  hint_about_encoding(t, messages);
}

// Without --salvage: what it would give, where a dump line failed after
// lines that verified and hold rows.
void hint_about_salvage(const transcript_s& t, std::string* messages) {
  klreport_result salvaged{};
  salvaged.size = sizeof salvaged;
  klreport_read(t.text.data(), t.text.size(), KLREPORT_SALVAGE, nullptr, nullptr, &salvaged);
  if (salvaged.salvaged == 0 || salvaged.salvaged_rows == 0) return;
  hint(messages, "--salvage decodes the " + rows_text(salvaged.salvaged_rows) + " of the dump lines that verified");
}

}  // namespace

bool is_not_transcript(const klreport_result& result) {
  return result.stop == KLREPORT_STOP_EMPTY || result.stop == KLREPORT_STOP_NOT_TRANSCRIPT;
}

void explain_stop(const std::string& file, const transcript_s& t, const klreport_result& result, bool salvage,
                  std::string* messages) {
  const unsigned line = static_cast<unsigned>(result.line);
  switch (result.code) {
    case KLREPORT_ROW_OVERFLOW:
      say(messages, "klreport: %s: more than %d lines\n", file.c_str(), KLREPORT_MAX_LINES);
      return;
    case KLREPORT_COL_OVERFLOW:
      say(messages, "klreport: %s:%u: line longer than %d characters (the most a transcript line may have)\n",
          file.c_str(), line, KLREPORT_MAX_LINE_CHARS);
      return hint_about_cr_line_ends(t, messages);
    default: break;
  }
  if (is_not_transcript(result)) return explain_not_transcript(file, t, result, messages);
  if (std::strcmp(result.message, kEndOfDump) == 0) {
    explain_end_of_transcript(file, t, result, messages);
  } else {
    say(messages, "klreport: %s:%u: %s%s\n", file.c_str(), line, result.message,
        salvaged_text(result, "before this line").c_str());
    hint(messages, hint_for(result));
  }
  if (!salvage) hint_about_salvage(t, messages);
}

void explain_nothing_salvaged(const transcript_s& t, std::string* messages) {
  const char* why = reached_log(t.text) ? "every dump line verified; the error lies in the log itself"
                                        : "the run stopped before the log dump, whose rows cannot be converted "
                                          "without what failed";
  say(messages, "klreport: --salvage: nothing to salvage: %s\n", why);
}

void warn_about_nul(const std::string& file, const transcript_s& t, std::string* messages) {
  if (!t.has_nul) return;
  say(messages,
      "klreport: %s:%u: warning: a NUL byte at offset %" PRIu64
      " ends the transcript; what follows is "
      "ignored\n",
      file.c_str(), static_cast<unsigned>(t.nul_line), t.nul_offset);
}

void warn_about_dump_bytes(const std::string& file, const transcript_s& t, bool salvage, std::string* messages) {
  const non_hex_bytes_s found = non_hex_dump_bytes(t, salvage ? KLREPORT_SALVAGE : 0U);
  for (const non_hex_byte_s& b : found.named) {
    say(messages, "klreport: %s:%u:%u: warning: a dump byte \"%s\" is not hexadecimal; read as %02X\n", file.c_str(),
        static_cast<unsigned>(b.line), static_cast<unsigned>(b.column), b.digits, static_cast<unsigned>(b.value));
  }
  if (found.unexamined_from != 0) {
    say(messages, "klreport: %s:%u: warning: more dump bytes from this line on are not hexadecimal; not named\n",
        file.c_str(), static_cast<unsigned>(found.unexamined_from));
  }
}

void warn_about_cut(const std::string& file, const klreport_result& result, std::string* messages) {
  say(messages,
      "klreport: %s: warning: the report was cut at %d characters: it lacks the log from line %u on; --json and "
      "the record interface have no limit\n",
      file.c_str(), KLREPORT_MAX_REPORT_CHARS, static_cast<unsigned>(result.cut_line));
}

}  // namespace klreport_cli
