// The SVG plot and the HTML page of any transcript: chunks of at most 64 KiB,
// each terminated; UTF-8 without a raw control character; every "&" outside
// the page's scripts an entity, so that no device byte reaches the markup
// unescaped, and nothing in a script that could end it early; the plot under
// 100 KB, a whole <svg> element whose "<" and ">" pair up, its subtitle
// counting the rows of the text report; the page a whole document with its
// five sections and a table row per data row, or, for an input that is no
// transcript, its banner and what klreport reads.
#include "fuzz/picture_rules.h"

#include <klreport/klreport_c.h>

#include <cstddef>
#include <string>

#include "fuzz/rule_support.h"

namespace klreport_fuzz {
namespace {

constexpr std::size_t kPlotLimit = 100 * 1024;

// Length of the UTF-8 sequence at `at` (one to three bytes: the pictures
// write nothing beyond U+FFFF), 0 when there is none.
std::size_t utf8_length(const std::string& s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : 0;
  if (n == 0 || at + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[at + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

// The end of the <script> element whose start tag begins at `at`. The page
// has two kinds: its rows and periods as JSON of numbers, which may carry no
// byte of the transcript (nothing but digits, signs, points, brackets,
// commas, colons and quoted key names), and its own code. "&" in either is
// no text to escape.
std::size_t script_end(const std::string& out, std::size_t at) {
  const std::size_t body = out.find('>', at);
  require(body != std::string::npos, "a whole script tag");
  const std::size_t end = out.find("</script>", body);
  require(end != std::string::npos, "a whole script");
  const std::string text = out.substr(body + 1, end - body - 1);
  if (out.compare(at, 7 + 26, "<script type=\"application/json\"") == 0) {
    require(text.find_first_not_of("0123456789.,-+eE[]{}:\"abcdefghijklmnopqrstuvwxyz_ \n") == std::string::npos,
            "a data script holds numbers and key names only");
  }
  return end;
}

void check_text(const std::string& out) {
  std::size_t script_until = 0;  // a script's body runs up to here
  for (std::size_t i = 0; i < out.size();) {
    const std::size_t n = utf8_length(out, i);
    require(n != 0, "UTF-8");
    require(static_cast<unsigned char>(out[i]) >= 0x20 || out[i] == '\n', "no raw control character");
    if (i >= script_until && starts_with(out, i, "<script")) script_until = script_end(out, i);
    if (out[i] == '&' && i >= script_until) {
      require(starts_with(out, i, "&amp;") || starts_with(out, i, "&lt;") || starts_with(out, i, "&gt;") ||
                  starts_with(out, i, "&quot;") || starts_with(out, i, "&#39;"),
              "every & an entity");
    }
    i += n;
  }
}

std::size_t count(const std::string& text, const char* what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void check_svg(const std::string& svg, std::size_t rows, bool cut) {
  check_text(svg);
  require(svg.size() < kPlotLimit, "the plot under 100 KB");
  require(starts_with(svg, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "), "an SVG picture");
  require(svg.size() > 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0, "a whole picture");
  require(count(svg, "<") == count(svg, ">"), "every < closed, none in text");
  const std::string subtitle = rows == 0 ? "no data rows" : " " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
  require(cut || svg.find(subtitle) != std::string::npos, "the subtitle counts the rows");
}

void check_html(const std::string& page, std::size_t rows, bool cut) {
  check_text(page);
  require(starts_with(page, 0, "<!DOCTYPE html>\n"), "an HTML page");
  require(page.size() > 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0, "a whole page");
  if (page.find("<section id=\"what\">") != std::string::npos) {
    require(count(page, "<section id=\"") == 1 && page.find(">Not a readout transcript: ") != std::string::npos,
            "no readout: its banner and what klreport reads, nothing else");
    require(rows == 0, "no rows without a readout");
    return;
  }
  require(count(page, "<section id=\"") == 5, "five sections");
  const std::size_t table_rows = count(page, "<tr class=\"r\">");
  require(cut ? table_rows >= rows : table_rows == rows, "a table row per data row");
}

}  // namespace

void check_picture_rules(const std::string& transcript, std::int32_t code, std::size_t rows, bool cut) {
  check_svg(run(transcript, KLREPORT_SVG, code), rows, cut);
  check_html(run(transcript, KLREPORT_HTML, code), rows, cut);
}

}  // namespace klreport_fuzz
