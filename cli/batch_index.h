// The index of a batch, DIR/klreport-index.csv: one row per input and mode,
// saying what the report beside it was made from, by which mode and version,
// and what came of it. --skip-existing trusts a report only by its row; a
// person reads it as the batch's record.
//
// It is a CSV file (fields quoted where they hold a comma, a quote, CR or
// LF; lines end in CR LF). A worker appends a row in one write as each
// report is renamed into place, so that a batch killed outright leaves a row
// for every report it finished; at its end the batch writes the file anew,
// one row per report (the last written), rows of other modes kept.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace klreport_cli {

inline constexpr const char kIndexName[] = "klreport-index.csv";

// The fields as the file holds them, all text.
struct index_row_s {
  std::string input;       // the transcript, as the batch opened it
  std::string report;      // below DIR
  std::string size;        // of the input in bytes, when it was converted
  std::string mtime;       // of the input: UTC, to the nanosecond
  std::string mode;        // "--csv", "--csv --salvage", ...
  std::string version;     // of klreport
  std::string result;      // a result word, see below
  std::string rows;        // data rows with a dose rate
  std::string log_rows;    // rows of the log, with or without a dose rate
  std::string first_time;  // end of the log's first row, UTC; empty without rows
  std::string last_time;   // end of its last row
  std::string serial;      // the detector's serial number
  std::string message;     // why the result is not ok
};

// Result words. A report is there for the first four.
inline constexpr const char kResultOk[] = "ok";
inline constexpr const char kResultError[] = "error";
inline constexpr const char kResultCut[] = "cut";
inline constexpr const char kResultNotTranscript[] = "not a transcript";
inline constexpr const char kResultUnreadable[] = "unreadable";
inline constexpr const char kResultUnwritten[] = "not written";

bool report_was_made(const std::string& result);

// The index's rows by report; a later row of a report replaces an earlier.
using index_rows = std::map<std::string, index_row_s>;

// The line of `row`, CR LF included.
std::string index_line(const index_row_s& row);

// The header line, CR LF included.
std::string index_header();

// The rows of the index text `text`: lines of the wrong number of fields and
// an unended last line (a crash of the machine mid-write) are passed over.
index_rows parse_index(const std::string& text);

// UTC "YYYY-MM-DDTHH:MM:SSZ", with nanoseconds when `nanoseconds` >= 0.
std::string utc_text(long long seconds, long nanoseconds = -1);

// Reads the index at `path` into `rows` (none when there is no file yet) and
// opens it for appending, the header written to a new one; -1 with `error`
// set when it cannot be opened. `*size` is then its size, where the file
// holds just `rows` and the header, else (a line that a crash cut, now
// ended) kUnknownSize.
inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
int open_index(const std::string& path, index_rows* rows, std::uint64_t* size, std::string* error);

// Appends `line` (of index_line) in one write, so that rows of workers never
// mix.
bool append_line(int fd, const std::string& line);

// A row appended by this batch: the report it is of, and its line.
struct appended_s {
  std::string_view report;
  std::string_view line;
};

// Writes the index at `path` anew, one row per report, through a temporary
// file renamed over it: from what the file holds now (rewrite_index), or,
// where nothing but this batch appended to it, from the rows it was found
// with and the rows appended (write_index), which need no reading back.
bool rewrite_index(const std::string& path, std::string* error);
bool write_index(const std::string& path, const index_rows& earlier, std::vector<appended_s> appended,
                 std::string* error);

}  // namespace klreport_cli
