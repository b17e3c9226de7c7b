#include "cli/batch_index.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "cli/platform.h"

namespace klreport_cli {
namespace {

constexpr std::size_t kFields = 13;

std::array<std::string*, kFields> fields_of(index_row_s* r) {
  return {&r->input, &r->report,   &r->size,       &r->mtime,     &r->mode,   &r->version, &r->result,
          &r->rows,  &r->log_rows, &r->first_time, &r->last_time, &r->serial, &r->message};
}

constexpr const char* kHeaders[kFields] = {"input",     "report", "size",   "mtime",    "mode",
                                           "version",   "result", "rows",   "log_rows", "first_time",
                                           "last_time", "serial", "message"};

void append_field(const std::string& field, std::string* line) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    line->append(field);
    return;
  }
  line->push_back('"');
  for (const char c : field) {
    if (c == '"') line->push_back('"');
    line->push_back(c);
  }
  line->push_back('"');
}

bool is_special(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// The fields of the record at `*at` in `text`, which ends at its line break
// outside quotes; false (and `*at` past the rest) for an unended record.
bool next_record(const std::string& text, std::size_t* at, std::vector<std::string>* fields) {
  fields->assign(1, std::string());
  bool quoted = false;
  for (std::size_t i = *at; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        fields->back().push_back(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        fields->back().push_back('"');
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields->emplace_back();
    } else if (c == '\n') {
      *at = i + 1;
      return true;
    } else if (c != '\r') {
      // A plain run, up to the next character that means something, in one
      // piece: an index holds a row for every report of an archive.
      std::size_t end = i + 1;
      while (end < text.size() && !is_special(text[end])) ++end;
      fields->back().append(text, i, end - i);
      i = end - 1;
    }
  }
  *at = text.size();
  return false;
}

bool read_whole(const std::string& path, std::string* text) {
  const int fd = open_for_reading(path, false);
  if (fd < 0) return errno == ENOENT;
  char chunk[65536];
  std::int64_t got = 0;
  while ((got = read_some(fd, chunk, sizeof chunk)) > 0) text->append(chunk, static_cast<std::size_t>(got));
  const int failure = errno;
  close_file(fd);
  errno = failure;
  return got == 0;
}

std::string reason(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

bool report_was_made(const std::string& result) {
  return result == kResultOk || result == kResultError || result == kResultCut || result == kResultNotTranscript;
}

std::string index_line(const index_row_s& row) {
  const auto fields = fields_of(const_cast<index_row_s*>(&row));  // only read
  std::string line;
  line.reserve(256);
  for (std::size_t i = 0; i < kFields; ++i) {
    if (i != 0) line.push_back(',');
    append_field(*fields[i], &line);
  }
  return line + "\r\n";
}

std::string index_header() {
  std::string line;
  for (const char* h : kHeaders) line += (line.empty() ? "" : ",") + std::string(h);
  return line + "\r\n";
}

index_rows parse_index(const std::string& text) {
  index_rows rows;
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (bool first = true; at < text.size(); first = false) {
    if (!next_record(text, &at, &fields) || fields.size() != kFields) continue;
    if (first && fields[0] == kHeaders[0]) continue;
    index_row_s row;
    const auto slots = fields_of(&row);
    for (std::size_t i = 0; i < kFields; ++i) *slots[i] = std::move(fields[i]);
    rows[row.report] = std::move(row);
  }
  return rows;
}

std::string utc_text(long long seconds, long nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  char text[40];
  if (!utc_calendar(t, &tm)) return std::to_string(seconds);
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  if (nanoseconds >= 0) n += static_cast<std::size_t>(std::snprintf(text + n, sizeof text - n, ".%09ld", nanoseconds));
  std::snprintf(text + n, sizeof text - n, "Z");
  return text;
}

int open_index(const std::string& path, index_rows* rows, std::uint64_t* size, std::string* error) {
  std::string text;
  if (!read_whole(path, &text)) {
    *error = reason(path);
    return -1;
  }
  *rows = parse_index(text);
  const int fd = open_for_appending(path);
  if (fd < 0) {
    *error = reason(path);
    return -1;
  }
  // A new index gets its header; one that a crash cut mid-line gets the end
  // of that line, so that the rows appended now stand on lines of their own.
  const bool cut = !text.empty() && text.back() != '\n';
  const std::string start = text.empty() ? index_header() : cut ? "\r\n" : "";
  file_status_s s;
  if (!write_all(fd, start) || !status_of(fd, &s)) {
    *error = reason(path);
    close_file(fd);
    return -1;
  }
  // The ended line may now read as a row that `rows` lacks.
  *size = cut ? kUnknownSize : s.size;
  return fd;
}

bool append_line(int fd, const std::string& line) { return write_once(fd, line); }

namespace {

bool replace_index(const std::string& path, const std::string& whole, std::string* error) {
  std::string temporary = temporary_beside(path);
  const int fd = create_temporary(&temporary[0]);
  if (fd < 0) {
    *error = reason(path);
    return false;
  }
  const bool written = write_all(fd, whole) && finish_file(fd, new_file_mode(), false);
  const int failure = errno;
  close_file(fd);
  if (written && replace_file(temporary.c_str(), path.c_str())) return true;
  errno = written ? errno : failure;
  *error = reason(path);
  remove_file(temporary.c_str());
  return false;
}

}  // namespace

bool rewrite_index(const std::string& path, std::string* error) {
  std::string text;
  if (!read_whole(path, &text)) {
    *error = reason(path);
    return false;
  }
  std::string whole = index_header();
  whole.reserve(text.size());
  for (const auto& r : parse_index(text)) whole += index_line(r.second);
  return replace_index(path, whole, error);
}

// What parse_index of the file would give: a map by report, whose later row
// of a report replaces the earlier; this batch appends at most one row to a
// report, after every earlier row.
bool write_index(const std::string& path, const index_rows& earlier, std::vector<appended_s> appended,
                 std::string* error) {
  std::sort(appended.begin(), appended.end(),
            [](const appended_s& a, const appended_s& b) { return a.report < b.report; });
  std::string whole = index_header();
  std::size_t size = whole.size();
  for (const appended_s& a : appended) size += a.line.size();
  whole.reserve(size + earlier.size() * 256);
  auto next = appended.begin();
  for (const auto& r : earlier) {
    for (; next != appended.end() && next->report < r.first; ++next) whole.append(next->line);
    if (next != appended.end() && next->report == r.first) {
      whole.append((next++)->line);
    } else {
      whole += index_line(r.second);
    }
  }
  for (; next != appended.end(); ++next) whole.append(next->line);
  return replace_index(path, whole, error);
}

}  // namespace klreport_cli
