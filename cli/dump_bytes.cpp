#include "cli/dump_bytes.h"

#include <klreport/klreport_c.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace klreport_cli {
namespace {

// The old dump: "b", its header, an empty line, then lines of 52
// characters, "AAAA:" and 16 bytes of two digits each behind a separator;
// the memory has 2 KiB, 128 such lines.
constexpr char kHeader[] = "KORVA-LINTE Protokoll";
constexpr std::size_t kLineLength = 52;
constexpr std::size_t kBytesPerLine = 16;
constexpr std::size_t kMostLines = 128;
constexpr std::size_t kSerialBytes = 3;  // of the line of address 0x000, taken as text

// One LF-terminated line as the analyser sees it: its CRs dropped.
struct line_s {
  std::size_t start;  // offset of the raw line in the text
  std::size_t end;    // offset of its LF
  std::string text;
};

class lines_s {
 public:
  explicit lines_s(const std::string& text) : text_(&text) {}

  // The next LF-terminated line; false at the end.
  bool next(line_s* line) {
    const std::size_t lf = text_->find('\n', at_);
    if (lf == std::string::npos) return false;
    line->start = at_;
    line->end = lf;
    line->text.clear();
    for (std::size_t i = at_; i < lf; ++i) {
      if ((*text_)[i] != '\r') line->text += (*text_)[i];
    }
    at_ = lf + 1;
    ++number_;
    return true;
  }
  // The 1-based number of the line last taken.
  std::uint32_t number() const { return number_; }

  // Goes on from `start`, the start of a line.
  void skip_to(std::size_t start) {
    for (std::size_t lf = text_->find('\n', at_); lf != std::string::npos && lf < start; lf = text_->find('\n', at_)) {
      at_ = lf + 1;
      ++number_;
    }
  }

 private:
  const std::string* text_;
  std::size_t at_ = 0;
  std::uint32_t number_ = 0;
};

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The analyser's reading of two characters: strtoul in base 16, in 8 bits.
std::uint8_t read_as(const char* digits) {
  const char pair[3] = {digits[0], digits[1], '\0'};
  return static_cast<std::uint8_t>(std::strtoul(pair, nullptr, 16));
}

// The column in the raw line of character `index` of its CR-less text.
std::uint32_t raw_column(const std::string& text, const line_s& line, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = line.start; i < line.end; ++i) {
    if (text[i] == '\r') continue;
    if (seen++ == index) return static_cast<std::uint32_t>(i - line.start + 1);
  }
  return static_cast<std::uint32_t>(index + 1);
}

// Offset of the start of the line that holds offset `at`.
std::size_t line_start(const std::string& text, std::size_t at) {
  const std::size_t lf = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  return lf == std::string::npos ? 0 : lf + 1;
}

// Finds "b", the header and the empty line of the old dump; `lines` then goes
// on with its first dump line.
bool find_old_dump(const std::string& text, lines_s* lines) {
  for (std::size_t at = text.find(kHeader); at != std::string::npos; at = text.find(kHeader, at + 1)) {
    const std::size_t header = line_start(text, at);
    if (header == 0) continue;  // no "b" before it
    lines_s from_b(text);
    from_b.skip_to(line_start(text, header - 1));
    line_s line{};
    if (!from_b.next(&line) || line.text != "b" || !from_b.next(&line) || line.text != kHeader) continue;
    // The newer dump follows its header at once.
    if (!from_b.next(&line) || !line.text.empty()) return false;
    *lines = from_b;
    return true;
  }
  return false;
}

std::string text_report(const std::string& transcript, std::uint32_t flags) {
  std::string report;
  const auto append = [](void* user, const char* text, size_t length) {
    static_cast<std::string*>(user)->append(text, length);
  };
  klreport_report(transcript.data(), transcript.size(), KLREPORT_TEXT, flags, append, &report, nullptr);
  return report;
}

// Whether the analysis read the byte at `offset`: another value there
// changes its report.
bool makes_a_difference(const std::string& transcript, std::size_t offset, std::uint8_t value, std::uint32_t flags,
                        const std::string& report) {
  static const char kDigits[] = "0123456789ABCDEF";
  const auto other = static_cast<std::uint8_t>(value ^ 0xFFU);
  std::string changed = transcript;
  changed[offset] = kDigits[other >> 4];
  changed[offset + 1] = kDigits[other & 0xFU];
  return text_report(changed, flags) != report;
}

}  // namespace

non_hex_bytes_s non_hex_dump_bytes(const transcript_s& t, std::uint32_t flags) {
  non_hex_bytes_s found;
  lines_s lines(t.text);
  if (!find_old_dump(t.text, &lines)) return found;
  std::string report;  // made once a byte needs it
  line_s line{};
  for (std::size_t n = 0; n < kMostLines && lines.next(&line) && line.text.size() == kLineLength; ++n) {
    for (std::size_t k = n == 0 ? kSerialBytes : 0; k < kBytesPerLine; ++k) {
      const std::size_t column = 5 + 3 * k;
      const char* digits = line.text.c_str() + column;
      if (is_hex(digits[0]) && is_hex(digits[1])) continue;
      if (found.named.size() == kMostNamed) {
        found.unexamined_from = lines.number();
        return found;
      }
      const std::uint32_t raw = raw_column(t.text, line, column);
      const std::size_t offset = line.start + raw - 1;
      // A CR between the two digits, which the analyser drops: too rare to
      // be worth replacing the pair around it.
      if (t.text[offset + 1] == '\r') continue;
      const std::uint8_t value = read_as(digits);
      if (report.empty()) report = text_report(t.text, flags);
      if (!makes_a_difference(t.text, offset, value, flags, report)) continue;
      non_hex_byte_s b;
      b.line = lines.number();
      b.column = raw;
      b.digits[0] = digits[0];
      b.digits[1] = digits[1];
      b.value = value;
      found.named.push_back(b);
    }
  }
  return found;
}

}  // namespace klreport_cli
