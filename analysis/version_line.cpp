// The answer to "v": "Version", the firmware version with its suffix, and on
// newer firmware hardware information, serial number, amount of valid log
// data, date and time of the readout.
#include <cstdlib>
#include <cstring>

#include "analysis/firmware.h"
#include "analysis/klprotparse.h"
#include "analysis/primitives.h"

namespace klreport {
namespace {

constexpr std::size_t kVersionFields = 8;
constexpr std::size_t kFwTextCapacity = 12;  // firmware text: at most 11 characters
// A serial number outside this range is raised as bad data, and reported
// as it stands all the same.
constexpr std::uint32_t kLowestSerial = 6240;
constexpr std::uint32_t kHighestSerial = 150000;
// A size field below this many valid bytes is refused.
constexpr std::uint16_t kFewestValidBytes = 7;

// Letter form of the earliest firmware: a number of 3 characters between 1.99
// and 2.2 and one letter a .. s, so that "2.0a" .. "2.0s" and "2.1a" .. "2.1s"
// alike stand for 2.01 .. 2.19.
bool letter_form(const char* field, std::size_t n, double v) {
  return n == 3 && v > 1.99 && v < 2.2 && std::strlen(field) == 4 && field[3] >= 'a' && field[3] <= 's';
}

const char* tube_text(run_state& s, const of_s* ofs, char c) {
  switch (c) {
    case 'C':
    case 'c': return "ZP 1401";
    case 'L':
    case 'l': return "LND 712";
    case 'N':
    case 'n': return "N205";
    default: ofs->out_bad_data(s, BD_TUBE, 0); return "unknown";
  }
}

const char* type_text(run_state& s, const of_s* ofs, char c) {
  switch (c) {
    case 'A':
    case 'a': return "Akku";
    case 'B':
    case 'b': return "Batt";
    default: ofs->out_bad_data(s, BD_TYPE, 0); return "unknown";
  }
}

// The suffix after the version number: tube letter, type letter, flags. Where
// it ends early the remaining items are not available.
void report_suffix(run_state& s, const of_s* ofs, const char* suffix) {
  if (*suffix == '\0') {
    ofs->out_dev_fw_tube(s, "N/A");
    ofs->out_dev_type(s, "N/A");
    ofs->out_dev_ff(s, "N/A");
    return;
  }
  ofs->out_dev_fw_tube(s, tube_text(s, ofs, *suffix++));
  if (*suffix == '\0') {
    ofs->out_dev_type(s, "N/A");
    ofs->out_dev_ff(s, "N/A");
    return;
  }
  ofs->out_dev_type(s, type_text(s, ofs, *suffix++));
  if (*suffix == '\0') {
    ofs->out_dev_ff(s, "N/A");
  } else if (suffix[1] == '\0') {
    ofs->out_bad_data(s, BD_FF, 0);
    ofs->out_dev_ff(s, "unknown");
  } else {
    ofs->out_dev_ff(s, suffix[0] == '0' ? suffix + 1 : suffix);
  }
}

// strtoul into an unsigned 32-bit value: a number too large for 32 bits
// saturates instead of wrapping into range.
std::uint32_t decimal_u32(const char* text) {
  const unsigned long long v = std::strtoull(text, nullptr, 10);
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const unsigned long long magnitude = *p == '-' ? 0ULL - v : v;
  if (magnitude > 0xFFFFFFFFULL) return 0xFFFFFFFFU;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

void process_sn(run_state& s, const of_s* ofs, const char* sn) {
  const std::uint32_t value = decimal_u32(sn);
  if (value < kLowestSerial || value > kHighestSerial) ofs->out_bad_data(s, BD_SN, 0);
  const std::size_t n = strnlen(sn, sizeof s.sLogFacts.serial - 1);
  std::memcpy(s.sLogFacts.serial, sn, n);
  s.sLogFacts.serial[n] = '\0';
  ofs->out_dev_sn(s, sn);
}

const char* analyse_v(run_state& s, const of_s* ofs, char* l, double* r_ver, std::uint16_t* r_val) {
  ofs->out_dump_info(s, l);
  char* f[kVersionFields];
  const std::size_t count = split_tokens(l, f, kVersionFields);
  if (count < 1 || std::strcmp(f[0], "Version") != 0) return "parse_v: magic missing";
  if (count < 2) return "parse_v: version missing";

  char* end = nullptr;
  double v = static_cast<double>(strtof(f[1], &end));
  const auto n = static_cast<std::size_t>(end - f[1]);
  const bool letters = letter_form(f[1], n, v);
  const int k = letters ? f[1][3] - 'a' + 1 : 0;
  if (letters) v = 2.0 + k / 100.0;
  if (r_ver != nullptr) *r_ver = v;

  if (n != 5 && n != (letters ? 3U : 4U)) {
    return shit(s, "parse_v: length of fw version is non-standard: %u", static_cast<unsigned>(n));
  }
  if (v < fw::kOldestReadable) return shit(s, "parse_v: dump too old: %s", f[1]);

  char fw_text[kFwTextCapacity];
  if (letters) {
    // "2.0a (2.01)": the number is 2 + k/100, so its two decimals are k.
    c99_snprintf(fw_text, sizeof fw_text, "%s (2.%02d)", f[1], k);
  } else {
    c99_snprintf(fw_text, sizeof fw_text, "%s", f[1]);
  }
  ofs->out_dev_fw_version(s, fw_text);

  if (v < fw::kSerialInVersion) {
    ofs->out_dev_fw_tube(s, "N/A");
    ofs->out_dev_type(s, "N/A");
    ofs->out_dump_date(s, "N/A");
    ofs->out_dump_time(s, "N/A");
    ofs->out_dev_hw_info(s, "N/A");
    return nullptr;
  }
  report_suffix(s, ofs, end);

  std::size_t next = 2;
  if (v < fw::kSoftCal) {
    ofs->out_dev_hw_info(s, "N/A");
  } else if (v < fw::kHwSection) {
    if (next >= count) return "parse_v: HW info missing";
    ofs->out_dev_hw_info(s, f[next++]);
  }

  if (next >= count) return "parse_v: S/N missing";
  process_sn(s, ofs, f[next++]);

  if (next >= count) return "parse_v: size missing";
  const char* size = f[next++];
  const auto valid = static_cast<std::uint16_t>(std::strtoull(size, nullptr, 16));
  if (valid < kFewestValidBytes) return shit(s, "parse_v: amount of valid bytes seems wrong: %s", size);
  if (r_val != nullptr) *r_val = valid;

  if (next >= count) return "parse_v: date missing";
  ofs->out_dump_date(s, f[next++]);
  if (next >= count) return "parse_v: time missing";
  ofs->out_dump_time(s, f[next++]);

  if (next < count) return shit(s, "parse_v: output contains additional crap: \"%s\"", f[next]);
  return nullptr;
}

}  // namespace klreport
