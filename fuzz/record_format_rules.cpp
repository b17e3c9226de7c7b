// The JSON Lines and the summary of any transcript: chunks of at most 64 KiB,
// each terminated; JSON Lines in UTF-8, one object a line with no raw control
// character, the device first, the end with the run's code last, one row
// object per data row of the text report; the summary's fifteen lines with
// the same rows and code, and warnings in both or in neither.
#include "fuzz/record_format_rules.h"

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/rule_support.h"
#include "support/transcript_builder.h"

namespace klreport_fuzz {
namespace {

using klreport_test::lines_of;

// The output of `format`, which ends in LF.
std::string run_lines(const std::string& transcript, klreport_format format, std::int32_t code) {
  std::string out = run(transcript, format, code);
  require(!out.empty() && out.back() == '\n', "the output ends in LF");
  return out;
}

// Length of the UTF-8 sequence at `at`, 0 when there is none.
std::size_t utf8_length(const std::string& s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return 1;
  if (b < 0xC2 || b > 0xC3) return 0;  // Latin-1 gives only U+0080 .. U+00FF
  if (at + 1 >= s.size()) return 0;
  return (static_cast<unsigned char>(s[at + 1]) & 0xC0) == 0x80 ? 2 : 0;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Whether the JSON end object names a clock anomaly.
bool json_warns(const std::string& json) {
  const std::size_t at = json.rfind(",\"warnings\":[");
  require(at != std::string::npos, "the end has its warnings");
  require(json.find(",\"counting\":{", at) != std::string::npos, "the end has its counting after them");
  const char none[] = ",\"warnings\":[],";
  return json.compare(at, sizeof none - 1, none) != 0;
}

void check_json(const std::string& json, std::int32_t code, std::size_t rows, bool cut) {
  for (std::size_t i = 0; i < json.size();) {
    const std::size_t n = utf8_length(json, i);
    require(n != 0, "JSON Lines are UTF-8 of Latin-1 text");
    require(static_cast<unsigned char>(json[i]) >= 0x20 || json[i] == '\n', "no raw control character");
    i += n;
  }
  const std::vector<std::string> lines = lines_of(json);
  require(lines.size() >= 2, "a device and an end line at least");
  require(starts_with(lines.front(), "{\"type\":\"device\",\"analyser\":"), "the device first");
  require(starts_with(lines.back(), "{\"type\":\"end\",\"code\":" + std::to_string(code) + ","), "the end last");
  std::size_t row_lines = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& l = lines[i];
    require(l.back() == '}', "an object a line");
    const bool row = starts_with(l, "{\"type\":\"row\",\"time\":");
    require(row || starts_with(l, "{\"type\":\"event\",\"kind\":\""), "rows and events between");
    row_lines += row ? 1 : 0;
  }
  require(cut ? row_lines >= rows : row_lines == rows, "a row object per data row");
}

void check_summary(const std::string& summary, std::int32_t code, std::size_t rows, bool cut, bool warns) {
  const std::vector<std::string> lines = lines_of(summary);
  require(lines.size() == 16, "sixteen summary lines");
  require(starts_with(lines[5], "Rows       : "), "the rows line");
  require(cut || starts_with(lines[5], "Rows       : " + std::to_string(rows) + ", "), "the summary's rows");
  require(starts_with(lines[13], "Warnings   : "), "the warnings line");
  require((lines[13] == "Warnings   : none") == !warns, "the summary warns where the JSON Lines do");
  require(
      starts_with(lines[14], "Counting   : dispersion ") || lines[14] == "Counting   : no run of 30 like rows to test",
      "the counting line");
  require(starts_with(lines[15], "Result     : " + std::to_string(code) + ", "), "the summary's result");
}

}  // namespace

void check_record_format_rules(const std::string& transcript, std::int32_t code, std::size_t rows, bool cut) {
  const std::string json = run_lines(transcript, KLREPORT_JSON, code);
  check_json(json, code, rows, cut);
  check_summary(run_lines(transcript, KLREPORT_SUMMARY, code), code, rows, cut, json_warns(json));
}

}  // namespace klreport_fuzz
