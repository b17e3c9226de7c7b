// The rules every report keeps, whatever the transcript: the transcript goes
// through the facade in every report type, once through the C interface's
// text report with a recording sink and once through its record interface,
// and a broken rule aborts, so that a fuzzer keeps the input as a crash.
//
//   - the result code is 0..3 and the same in every run of the same text;
//     2 and 3 exactly when the line rules say so, with only their message;
//   - code 0 delivers the report alone, code 1 the report and an error line;
//   - the CSV report starts with its header, every CSV line has six fields;
//   - the formatted-text report and the pre-check are the same text;
//   - every line ends in CR LF, except a device-information line whose value
//     was too long (cut to 127 characters), a cut error line and the end of a
//     report cut at 4194175 characters;
//   - the pre-check row count is the number of text data rows with a dose
//     rate, its interval the last one announced, and the CSV rows and the text
//     rows carry the same times, pulses, intervals and dose rates. A data row
//     is a line that begins with a time and has the row's exact form: a
//     device-information line may carry any transcript text ("uSv/h" too),
//     but it begins with its label, and a cut one continues on the same line;
//   - the times of data rows, timestamps and out-of-band lines follow the
//     log's clock and are printed as the C library's gmtime and strftime
//     print them;
//   - the record interface gives the same code, counts, stop line and
//     message as the text report, one row per text data row with the same
//     time, pulses, interval and dose rate, and the message is the one the
//     error line shows;
//   - a salvaging run gives the same code; unless it salvaged, the same
//     deliveries; if it did, the report without salvage, then the valid-byte
//     line and as many data rows as the result says, and the record run
//     salvages alike.
#include "fuzz/report_rules.h"

#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz/picture_rules.h"
#include "fuzz/record_format_rules.h"
#include "fuzz/rule_support.h"

namespace klreport_fuzz {
namespace {

const std::string kHeader = "date;time;puls;interval[s];dH/dt[uSv/h];comment\r\n";
const std::string kRowOverflow = "ERROR: Input buffer Row overflow\r\n";
const std::string kColOverflow = "ERROR: Input buffer Col overflow\r\n";
constexpr std::size_t kReportLimit = 4194175;  // characters a report can hold
constexpr std::size_t kPiece = 127;            // longest text one writer appends
constexpr std::size_t kMaxLines = 2485;
constexpr std::size_t kMaxChars = 122;

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// What the line rules make of the transcript: 2 for more than 2485 lines,
// 3 for a line of more than 122 characters (CRs not counted), else 0. The
// driver reads up to the first NUL byte.
int expected_overflow(const std::string& text) {
  std::size_t lines = 0;
  std::size_t chars = 0;
  for (const char c : text) {
    if (c == '\0') break;
    if (lines == kMaxLines) return 2;
    if (chars == kMaxChars + 1) return 3;
    if (c == '\n') {
      ++lines;
      chars = 0;
    } else if (c != '\r') {
      ++chars;
    }
  }
  return 0;
}

// The labels of the device-information lines: the only writers whose text
// carries transcript content and can therefore be cut.
bool starts_with_label(const std::string& s, std::size_t at) {
  static const char* const kLabels[] = {
      "Dump info  : ", "Device fw  : ", "Tube in fw : ", "Device type: ", "Flags      : ", "Device S/N : ",
      "Dump date  : ", "Dump time  : ", "CPU/HW info: ", "StatC      : ", "Tube in cal: ", "Valid bytes: ",
  };
  for (const char* label : kLabels) {
    if (starts_with(s, at, label)) return true;
  }
  return false;
}

// Splits a report into its lines (without CR LF). A line longer than one
// writer's text must begin with pieces of exactly 127 characters that are
// device-information lines cut in the scratch line: they carry no LF, and a
// CR only as their last character. `cut` allows an unfinished last line.
std::vector<std::string> report_lines(const std::string& r, bool cut, bool device_lines) {
  std::vector<std::string> lines;
  std::size_t line_start = 0;
  std::size_t pos = 0;
  while (pos < r.size()) {
    const std::size_t e = r.find("\r\n", pos);
    if (e != std::string::npos && e - pos <= kPiece - 2) {
      require(r.find('\r', pos) == e, "bare CR inside a line");
      lines.push_back(r.substr(line_start, e - line_start));
      pos = line_start = e + 2;
      continue;
    }
    if (r.size() - pos < kPiece || !device_lines || !starts_with_label(r, pos)) {
      require(cut && e == std::string::npos, "line without CR LF");
      break;  // the unfinished end of a cut report
    }
    const std::string piece = r.substr(pos, kPiece);
    require(piece.find('\n') == std::string::npos, "LF inside a cut device line");
    const std::size_t cr = piece.find('\r');
    require(cr == std::string::npos || cr == kPiece - 1, "bare CR inside a cut device line");
    pos += kPiece;
  }
  return lines;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "dd.mm.yyyy" `sep` "HH:MM:SS" at `at`.
bool date_time_at(const std::string& s, std::size_t at, const char* sep) {
  const std::string pattern = std::string("dd.dd.dddd") + sep + "dd:dd:dd";
  if (s.size() < at + pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = s[at + i];
    if (pattern[i] == 'd' ? !is_digit(c) : c != pattern[i]) return false;
  }
  return true;
}

// Reads a field right-aligned in at least `width` characters: blanks, then
// digits. Returns the digits, or "" when the field has another form.
std::string padded_number(const std::string& s, std::size_t& at, std::size_t width) {
  const std::size_t start = at;
  while (at < s.size() && s[at] == ' ') ++at;
  const std::size_t digits = at;
  while (at < s.size() && is_digit(s[at])) ++at;
  if (at == digits || at - start < width) return "";
  if (at - start > width && digits != start) return "";  // padded beyond the width
  return s.substr(digits, at - digits);
}

// A dose rate as "%f" prints it: optional minus, digits, point, six digits.
bool fixed6(const std::string& s) {
  std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  const std::size_t int_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == int_start || i + 7 != s.size() || s[i] != '.') return false;
  for (++i; i < s.size(); ++i) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

// One data row as "date time|pulses|interval|dose rate", the dose rate
// "NaN" when the row has none. Report lines of other kinds give "".
std::string text_row(const std::string& line) {
  std::size_t at = 0;
  std::string when;
  if (date_time_at(line, 0, "  ") && line.size() > 20 && line[20] == ' ') {
    when = line.substr(0, 10) + " " + line.substr(12, 8);
    at = 21;
  } else if (starts_with(line, 0, "(ts conversion failed!!)")) {
    when = "failed";
    at = 24;
  } else {
    return "";
  }
  if (line.find(" pulses in ", at) == std::string::npos) return "";  // a timestamp or OOB line
  require(starts_with(line, at, " "), "text row: blank after the time");
  ++at;
  const std::string pulses = padded_number(line, at, 7);
  require(!pulses.empty() && starts_with(line, at, " pulses in "), "text row: pulses");
  at += 11;
  const std::string interval = padded_number(line, at, 7);
  require(!interval.empty() && starts_with(line, at, "s, dH/dt = "), "text row: interval");
  at += 11;
  std::string rate;
  if (line.compare(at, std::string::npos, "NaN") == 0) {
    rate = "NaN";
  } else {
    require(ends_with(line, " uSv/h") && line.size() >= at + 11 + 6, "text row: dose rate unit");
    const std::string field = line.substr(at, line.size() - 6 - at);
    const std::size_t first = field.find_first_not_of(' ');
    require(first != std::string::npos, "text row: dose rate missing");
    rate = field.substr(first);
    require(field.size() == 11 || field[0] != ' ', "text row: dose rate width");
    require(fixed6(rate), "text row: dose rate form");
  }
  return when + "|" + pulses + "|" + interval + "|" + rate;
}

// The same for a CSV line; event lines give "".
std::string csv_row(const std::string& line) {
  std::size_t at = 0;
  std::string when;
  if (date_time_at(line, 0, ";") && line.size() > 19 && line[19] == ';') {
    when = line.substr(0, 10) + " " + line.substr(11, 8);
    at = 20;
  } else if (starts_with(line, 0, "(ts conversion failed!!);;")) {
    when = "failed";
    at = 26;
  } else {
    return "";
  }
  if (at < line.size() && line[at] == ';') return "";  // a timestamp or OOB line
  std::vector<std::string> fields;
  std::size_t start = at;
  for (std::size_t i = at; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == ';') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  require(fields.size() == 4 && fields[3].empty(), "csv row: fields");
  for (int f = 0; f < 2; ++f) {
    require(!fields[f].empty() && fields[f].find_first_not_of("0123456789") == std::string::npos,
            "csv row: pulses or interval");
  }
  require(fields[2] == "NaN" || fixed6(fields[2]), "csv row: dose rate");
  return when + "|" + fields[0] + "|" + fields[1] + "|" + fields[2];
}

// A log entry of either report as one comparable text: data rows as
// text_row/csv_row give them, events by their text, timestamps and
// out-of-band lines by their time and text. Lines of other kinds (header,
// device information, interval changes) give "".
std::string csv_entry(const std::string& line) {
  const std::string row = csv_row(line);
  if (!row.empty()) return "row " + row;
  if (starts_with(line, 0, ";;;;;")) return "event " + line.substr(5);
  std::size_t at = 0;
  std::string when;
  if (date_time_at(line, 0, ";") && line.size() > 19 && line[19] == ';') {
    when = line.substr(0, 10) + " " + line.substr(11, 8);
    at = 20;
  } else if (starts_with(line, 0, "(ts conversion failed!!);;")) {
    when = "failed";
    at = 26;
  } else {
    require(line + "\r\n" == kHeader, "a CSV line of no known kind");
    return "";
  }
  require(starts_with(line, at, ";;;"), "CSV event with a time: empty fields");
  return "timed " + when + " " + line.substr(at + 3);
}

std::string text_entry(const std::string& line, const std::string& row) {
  if (!row.empty()) return "row " + row;
  if (starts_with(line, 0, "\t\t      ")) return "event " + line.substr(8);
  // The time text ends in a blank and the text follows after one more.
  if (date_time_at(line, 0, "  ") && starts_with(line, 20, "  ")) {
    return "timed " + line.substr(0, 10) + " " + line.substr(12, 8) + " " + line.substr(22);
  }
  if (starts_with(line, 0, "(ts conversion failed!!) ")) return "timed failed " + line.substr(25);
  return "";
}

// The time text of the text report as the C library prints it.
std::string time_text(std::int64_t clock) {
  if (clock < 0 || clock > 32535215999) return "(ts conversion failed!!)";  // before 1970, after 3000
  const std::time_t t = static_cast<std::time_t>(clock);
  std::tm broken_down{};
  gmtime_r(&t, &broken_down);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y  %H:%M:%S ", &broken_down);
  return text;
}

// Seconds of a printed "dd.mm.yyyy  HH:MM:SS" at the start of `line`.
std::int64_t parse_time(const std::string& line) {
  std::tm t{};
  t.tm_mday = std::atoi(line.substr(0, 2).c_str());
  t.tm_mon = std::atoi(line.substr(3, 2).c_str()) - 1;
  t.tm_year = std::atoi(line.substr(6, 4).c_str()) - 1900;
  t.tm_hour = std::atoi(line.substr(12, 2).c_str());
  t.tm_min = std::atoi(line.substr(15, 2).c_str());
  t.tm_sec = std::atoi(line.substr(18, 2).c_str());
  return static_cast<std::int64_t>(timegm(&t));
}

// The log's clock, followed through the text report: 0 when the walk of the
// log starts, set by each timestamp, advanced by each data row's interval.
// Every data row shows the clock after its interval, every out-of-band line
// the clock plus its length.
struct clock_s {
  bool known = false;
  std::int64_t seconds = 0;

  void line(const std::string& l, const std::string& row) {
    if (starts_with(l, 0, "Valid bytes: ")) {
      known = true;  // the walk of the log begins
      seconds = 0;
      return;
    }
    const bool failed = starts_with(l, 0, "(ts conversion failed!!)");
    const std::size_t time_length = failed ? 24 : 21;
    if (!failed && !date_time_at(l, 0, "  ")) return;
    if (!row.empty()) {
      const std::size_t bar = row.find('|', row.find('|') + 1);
      const std::uint64_t interval = std::strtoull(row.c_str() + bar + 1, nullptr, 10);
      seconds += static_cast<std::int64_t>(interval);
      require(!known || l.compare(0, time_length, time_text(seconds)) == 0, "data row time");
    } else if (l.compare(time_length, std::string::npos, " New timestamp") == 0) {
      known = !failed;
      if (known) seconds = parse_time(l);
      require(!known || l.compare(0, time_length, time_text(seconds)) == 0, "timestamp time");
    } else if (starts_with(l, time_length, " OOB protocol interval of ")) {
      const std::uint64_t d = std::strtoull(l.c_str() + time_length + 26, nullptr, 10);
      require(ends_with(l, " sec"), "out-of-band line form");
      require(!known || l.compare(0, time_length, time_text(seconds + static_cast<std::int64_t>(d))) == 0,
              "out-of-band time");
    } else {
      violated("a line that begins with a time");
    }
  }
};

std::vector<std::string> g_deliveries;
void record(void* /*user*/, const char* text, std::size_t length) {
  require(std::strlen(text) == length, "a delivery's length is its text's");
  g_deliveries.emplace_back(text, length);
}

// The data rows of the record interface, in the form text_row gives them.
std::vector<std::string> g_record_rows;
void record_row(void* /*user*/, const klreport_row* row) {
  require(row->has_rate == 0 || row->has_rate == 1, "has_rate is 0 or 1");
  require(row->has_rate != 0 || row->usv_h == -1.0F, "no dose rate is -1");
  std::string when = time_text(row->time);
  when = when[0] == '(' ? "failed" : when.substr(0, 10) + " " + when.substr(12, 8);
  char rate[64] = "NaN";
  if (row->has_rate != 0) std::snprintf(rate, sizeof rate, "%f", static_cast<double>(row->usv_h));
  g_record_rows.push_back(when + "|" + std::to_string(row->pulses) + "|" + std::to_string(row->interval) + "|" + rate);
}

// The stop kind fits the code and the message: running out of lines is one
// of the kinds that say where, every other message a kind of its own step.
void check_stop_kind(const klreport_result& r) {
  require(r.stop >= KLREPORT_STOP_NONE && r.stop <= KLREPORT_STOP_LOG_RECORD, "a known stop kind");
  require((r.code == KLREPORT_OK) == (r.stop == KLREPORT_STOP_NONE), "a stopped run has a kind, a complete one none");
  require((r.code == KLREPORT_ROW_OVERFLOW) == (r.stop == KLREPORT_STOP_ROW_OVERFLOW), "row overflow kind");
  require((r.code == KLREPORT_COL_OVERFLOW) == (r.stop == KLREPORT_STOP_COL_OVERFLOW), "column overflow kind");
  const bool ran_out = std::strcmp(r.message, "end of dump reached") == 0;
  const bool where = r.stop == KLREPORT_STOP_EMPTY || r.stop == KLREPORT_STOP_NOT_TRANSCRIPT ||
                     (r.stop >= KLREPORT_STOP_NO_VERSION && r.stop <= KLREPORT_STOP_NO_DUMP);
  require(ran_out == where, "the lines ran out: a kind that says where");
  if (std::strncmp(r.message, "parse_v: ", 9) == 0) require(r.stop == KLREPORT_STOP_VERSION_LINE, "version kind");
  if (std::strncmp(r.message, "parse_prot: ", 12) == 0) {
    require(r.stop >= KLREPORT_STOP_DUMP_HEADER, "a dump or log kind");
  }
}

// The record run agrees with the text run of the same transcript.
void check_records(const std::string& transcript, const klreport_result& text_result,
                   const std::vector<std::string>& text_rows, bool text_cut) {
  klreport_records records{};
  records.size = sizeof records;
  records.row = record_row;
  klreport_result result{};
  result.size = sizeof result;
  g_record_rows.clear();
  const std::int32_t code = klreport_read(transcript.data(), transcript.size(), 0, &records, nullptr, &result);
  require(code == text_result.code && result.code == code, "records: same code");
  require(result.rows == text_result.rows && result.interval == text_result.interval, "records: same counts");
  require(result.line == text_result.line, "records: same stop line");
  require(std::strcmp(result.message, text_result.message) == 0 && result.cut == 0, "records: same message");
  require((code == 0) == (result.message[0] == '\0'), "a stopped run has a message, a complete one none");
  require(code != 0 || result.line == 0, "a complete run stops at no line");
  check_stop_kind(result);
  require(result.stop == text_result.stop, "records: same stop kind");
  const std::size_t common = text_cut ? text_rows.size() : g_record_rows.size();
  require(text_cut ? g_record_rows.size() >= common : g_record_rows.size() == text_rows.size(), "records: rows");
  for (std::size_t i = 0; i < common && i < g_record_rows.size(); ++i) {
    require(g_record_rows[i] == text_rows[i], "records: row equals the text row");
  }
}

std::vector<std::string> g_salvage_deliveries;
void record_salvage(void* /*user*/, const char* text, std::size_t length) {
  g_salvage_deliveries.emplace_back(text, length);
}

// The salvaging runs of the transcript against its plain text run, whose
// deliveries g_deliveries holds.
void check_salvage(const std::string& transcript, const klreport_result& plain) {
  g_salvage_deliveries.clear();
  klreport_result result{};
  result.size = sizeof result;
  const std::int32_t code = klreport_report(transcript.data(), transcript.size(), KLREPORT_TEXT, KLREPORT_SALVAGE,
                                            record_salvage, nullptr, &result);
  require(code == plain.code && result.code == code, "salvage: same code");
  require(result.salvaged == 0 || result.salvaged == 1, "salvaged is 0 or 1");
  klreport_result read{};
  read.size = sizeof read;
  klreport_read(transcript.data(), transcript.size(), KLREPORT_SALVAGE, nullptr, nullptr, &read);
  require(read.salvaged == result.salvaged && read.salvaged_rows == result.salvaged_rows, "salvage: records alike");
  require(read.line == result.line && std::strcmp(read.message, result.message) == 0, "salvage: same stop");
  require(read.stop == result.stop, "salvage: same stop kind");
  check_stop_kind(result);
  if (result.salvaged == 0) {
    require(g_salvage_deliveries == g_deliveries && result.salvaged_rows == 0, "salvage: nothing to salvage");
    require(result.line == plain.line && std::strcmp(result.message, plain.message) == 0, "salvage: same stop");
    return;
  }
  require(code == 1 && g_salvage_deliveries.size() == 2, "salvage: a report and its error line");
  require(g_salvage_deliveries[1] == ("Error: " + std::string(result.message) + "\r\n").substr(0, kPiece),
          "salvage: the error line shows the message");
  const std::string& before = g_deliveries[0];
  const std::string& salvaged = g_salvage_deliveries[0];
  require(salvaged.compare(0, before.size(), before) == 0, "salvage: the report without salvage comes first");
  if (salvaged.size() == kReportLimit) return;
  require(starts_with(salvaged, before.size(), "Valid bytes: "), "salvage: then the valid bytes");
  std::int32_t rows = 0;
  for (const std::string& line : report_lines(salvaged.substr(before.size()), false, false)) {
    rows += text_row(line).empty() ? 0 : 1;
  }
  require(rows == result.salvaged_rows, "salvage: as many data rows as the result says");
}

}  // namespace

void check_report_rules(const std::string& transcript) {
  UnmanagedWrap::MyKLNativeWrapper facade;
  const std::string csv = facade.ParseReport(transcript, false);
  const std::string text = facade.ParseReport(transcript, true);
  require(facade.GetRowCount() == 0 && facade.GetInterval() == 0, "counts after ParseReport");
  const std::int32_t code = facade.PreCheckReport(transcript);
  const std::string precheck = UnmanagedWrap::MyKLNativeWrapper::MyStrBuffer;
  const std::int32_t rows = facade.GetRowCount();
  const std::int32_t interval = facade.GetInterval();

  g_deliveries.clear();
  klreport_result direct_result{};
  direct_result.size = sizeof direct_result;
  const std::int32_t direct =
      klreport_report(transcript.data(), transcript.size(), KLREPORT_TEXT, 0, record, nullptr, &direct_result);

  require(code >= 0 && code <= 3, "result code 0..3");
  require(direct == code, "same code in every run");
  require(text == precheck, "types 1 and 3 give the same text");
  std::string delivered;
  for (const std::string& d : g_deliveries) delivered += d;
  require(delivered == text, "the facade returns what was delivered");

  const int overflow = expected_overflow(transcript);
  require((code == 2 || code == 3) == (overflow != 0) && (overflow == 0 || code == overflow), "overflow code");
  if (overflow != 0) {
    const std::string& message = overflow == 2 ? kRowOverflow : kColOverflow;
    require(g_deliveries.size() == 1 && text == message && csv == message, "overflow message only");
    require(rows == 0 && interval == 0, "counts after an overflow");
    require(direct_result.message + std::string("\r\n") == message && direct_result.line != 0, "overflow result");
    check_records(transcript, direct_result, {}, false);
    check_record_format_rules(transcript, code, 0, false);
    check_salvage(transcript, direct_result);
    check_picture_rules(transcript, code, 0, false);
    return;
  }

  require(g_deliveries.size() == (code == 0 ? 1U : 2U), "one delivery, and one more for an error line");
  std::string error_line;
  if (code == 1) {
    error_line = g_deliveries[1];
    require(starts_with(error_line, 0, "Error: ") && error_line.size() <= kPiece, "error line form");
    require(ends_with(error_line, "\r\n") || error_line.size() == kPiece, "error line end");
    const std::size_t cr = error_line.find('\r');
    require(cr == std::string::npos || cr + 2 == error_line.size() || cr + 1 == kPiece, "bare CR in the error line");
    require(error_line.find('\n') == std::string::npos || ends_with(error_line, "\r\n"), "LF in the error line");
    require(ends_with(csv, error_line), "the CSV run ends in the same error line");
    const std::string full_line = "Error: " + std::string(direct_result.message) + "\r\n";
    require(full_line.compare(0, error_line.size(), error_line) == 0, "the error line shows the result's message");
  }
  const std::string report = g_deliveries[0];
  const std::string csv_report = csv.substr(0, csv.size() - error_line.size());
  require(report.size() <= kReportLimit && csv_report.size() <= kReportLimit, "report limit");
  const bool text_cut = report.size() == kReportLimit;
  const bool csv_cut = csv_report.size() == kReportLimit;

  require(starts_with(csv_report, 0, kHeader.c_str()), "CSV header first");
  require(starts_with(report, 0, "$Id: "), "text report starts with the analyser's identification");

  const std::vector<std::string> csv_lines = report_lines(csv_report, csv_cut, false);
  std::vector<std::string> csv_entries;
  for (const std::string& line : csv_lines) {
    std::size_t fields = 1;
    for (const char c : line) fields += c == ';' ? 1 : 0;
    require(fields == 6, "six CSV fields");
    const std::string entry = csv_entry(line);
    if (!entry.empty()) csv_entries.push_back(entry);
  }

  const std::vector<std::string> text_lines = report_lines(report, text_cut, true);
  std::vector<std::string> text_entries;
  std::vector<std::string> text_rows;
  std::int32_t with_rate = 0;
  std::int32_t announced = 0;
  clock_s clock;
  for (const std::string& line : text_lines) {
    const std::string row = text_row(line);
    clock.line(line, row);
    if (!row.empty() && !ends_with(row, "|NaN")) ++with_rate;
    if (!row.empty()) text_rows.push_back(row);
    const std::string entry = text_entry(line, row);
    if (!entry.empty()) text_entries.push_back(entry);
    const std::string pi = std::string(22, ' ') + "Protocol interval now ";
    if (starts_with(line, 0, pi.c_str())) {
      announced = static_cast<std::int32_t>(std::strtol(line.c_str() + pi.size(), nullptr, 10));
      require(ends_with(line, " sec") && announced > 0, "interval line form");
    } else if (line == std::string(22, ' ') + "Protocol has been stopped") {
      announced = 0;
    }
  }

  // Counting goes on behind a full buffer, so a cut report gives a bound only.
  require(text_cut ? rows >= with_rate : rows == with_rate, "pre-check row count");
  require(text_cut || interval == announced, "pre-check interval");
  // Both reports hold the same log entries in the same order, as far as
  // neither was cut.
  require(csv_cut || text_cut || csv_entries.size() == text_entries.size(), "same log entries in CSV and text");
  const std::size_t common = csv_entries.size() < text_entries.size() ? csv_entries.size() : text_entries.size();
  for (std::size_t i = 0; i < common; ++i) require(csv_entries[i] == text_entries[i], "CSV entry equals text entry");
  require(direct_result.cut == (text_cut ? 1 : 0), "the result says whether the report was cut");
  check_records(transcript, direct_result, text_rows, text_cut);
  check_record_format_rules(transcript, code, text_rows.size(), text_cut);
  check_salvage(transcript, direct_result);
  check_picture_rules(transcript, code, text_rows.size(), text_cut);
}

}  // namespace klreport_fuzz
