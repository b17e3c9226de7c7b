// The answer to "c": an optional calibration-mode line, the calibration header
// and one line per calibration data item (CDI); from firmware 7.081 on a
// second header and a second set of items follow.
//
// The header's layout changed with the firmware, in six ranges:
//   A below 6.0205   V0 (ignored)  V1 4 chars, flag byte in its first pair
//   B below 6.0615   V0 count      V1 flags    V2 range limit
//   C below 6.0805   V0 count      V1 flags
//   D below 6.9      V0 tube code  V1 count    V2 4 chars, flags in its last pair
//   E below 7.0005   V0 tube code  V1 (ignored) V2 count  V3 flags
//   F from 7.0005    as E, then    V4 adjust value
#include <cstdlib>
#include <cstring>

#include "analysis/firmware.h"
#include "analysis/klprotparse.h"
#include "analysis/primitives.h"

namespace klreport {
namespace {

enum class range_E { A, B, C, D, E, F };

constexpr std::size_t kHeaderTokens = 6;

range_E range_of(double version) {
  if (version < fw::kCalRangeB) return range_E::A;
  if (version < fw::kCalRangeC) return range_E::B;
  if (version < fw::kCalRangeD) return range_E::C;
  if (version < fw::kSoftCal) return range_E::D;
  if (version < fw::kCalRangeF) return range_E::E;
  return range_E::F;
}

// A header line cut into its tokens V0 .. V5.
struct header_s {
  char* v[kHeaderTokens];
  std::size_t count;

  bool has(std::size_t i) const { return i < count; }
  bool has_len(std::size_t i, std::size_t len) const { return has(i) && std::strlen(v[i]) == len; }
  // In 64 bits on every platform, also where long has 32: a count of -1 is
  // 18446744073709551615 in the message.
  unsigned long long value(std::size_t i) const { return std::strtoull(v[i], nullptr, 16); }
};

header_s split_header(char* line) {
  header_s h{};
  h.count = split_tokens(line, h.v, kHeaderTokens);
  return h;
}

const char* tube_text(unsigned long long code) {
  switch (code) {
    case 0x62: return "N205";
    case 0xB0: return "LND 712";
    case 0xB8: return "ZP 1401";
    default: return "unknown";
  }
}

// Sign-and-magnitude byte: 0x00..0x7F are 0..127, 0x81..0xFF are -1..-127.
bool read_adjust(unsigned long long raw, std::int8_t* adjust) {
  if (raw == 0x80 || raw > 0xFF) return false;
  const auto magnitude = static_cast<std::int8_t>(raw & 0x7F);
  *adjust = (raw & 0x80) != 0 ? static_cast<std::int8_t>(-magnitude) : magnitude;
  return true;
}

// One CDI line: fields of hexadecimal pairs, least significant byte first, at
// fixed columns. A short line reads as NUL past its end.
cdi_s read_cdi(const char* line, bool short_layout) {
  cdi_s item{};
  if (short_layout) {  // limit 2 bytes, slope, base, gain
    item.limit = hconv(line, 4);
    item.slope = static_cast<std::uint16_t>(hconv(line + 4, 4));
    item.base = static_cast<std::uint16_t>(hconv(line + 8, 4));
    item.gain = static_cast<std::uint16_t>(hconv(line + 12, 4));
  } else {  // limit 4 bytes, slope, base, gain
    item.limit = hconv(line, 8);
    item.slope = static_cast<std::uint16_t>(hconv(line + 8, 4));
    item.base = static_cast<std::uint16_t>(hconv(line + 12, 4));
    item.gain = static_cast<std::uint16_t>(hconv(line + 16, 4));
  }
  return item;
}

// Reads `count` CDI lines into `set`. Bit i of `flags` selects the 16-bit
// shift of item i. Ranges A and B mark their last item by its limit.
const char* read_items(analysis_s& a, cdi_set_s& set, unsigned long long count, std::uint8_t flags, range_E range,
                       std::uint32_t range_limit, bool first_set) {
  std::uint8_t i = 0;
  while (i < count) {
    char* line = nullptr;
    if (const char* m = fetch_line(a, &line)) return m;
    cdi_s& item = set.items[i];
    item = read_cdi(line, first_set && range == range_E::A);
    item.shift16 = flags & 1U;
    flags = static_cast<std::uint8_t>(flags >> 1);
    ++i;
    if (first_set && range == range_E::A && item.limit == 0) {
      item.limit = 0xFFFFFFFFU;  // the last item serves every higher rate
      break;
    }
    if (first_set && range == range_E::B && item.limit == 0xFFFFFFFFU) {
      item.limit = range_limit;  // rates above the range limit have no item
      break;
    }
  }
  set.count = i;
  return nullptr;
}

const char* parse_cdh1(analysis_s& a) {
  char* line = nullptr;
  if (const char* m = fetch_line(a, &line)) return m;
  const header_s h = split_header(line);
  for (std::size_t i = 0; i < 5; ++i) {
    if (!h.has_len(i, 2))
      return stopped(*a.st, KLREPORT_STOP_CAL2_HEADER, shit(*a.st, "parse_cdh1: V%d corrupt", static_cast<int>(i)));
  }
  if (h.has(5)) {
    return stopped(*a.st, KLREPORT_STOP_CAL2_HEADER,
                   shit(*a.st, "parse_cdh1: output contains additional crap in V5: \"%s\"", h.v[5]));
  }
  const unsigned long long count = h.value(2);
  const auto flags = static_cast<std::uint8_t>(h.value(3));
  if (count > kMaxCdis)
    return stopped(*a.st, KLREPORT_STOP_CAL2_ITEMS, shit(*a.st, "parse_cdh1: can't deal with %llu CDIs", count));
  return read_items(a, a.cds[1], count, flags, range_of(a.fw), 0, false);
}

// Token tests of the header, in the order the detector's formats need them.
const char* check_header(run_state& s, const header_s& h, range_E range) {
  if (!h.has_len(0, 2)) return "parse_cdh: V0 corrupt";
  if (range == range_E::A) {
    if (!h.has_len(1, 4)) return "parse_cdh: V1/4 corrupt";
  } else if (!h.has_len(1, 2)) {
    return "parse_cdh: V1/2 corrupt";
  }
  switch (range) {
    case range_E::A:
    case range_E::C:
      if (h.has(2)) return shit(s, "parse_cdh: output contains additional crap in V2: \"%s\"", h.v[2]);
      return nullptr;
    case range_E::B:
    case range_E::D:
      if (!h.has(2)) return "parse_cdh: V2 corrupt";
      if (h.has(3)) return shit(s, "parse_cdh: output contains additional crap in V3: \"%s\"", h.v[3]);
      if (range == range_E::D && !h.has_len(2, 4)) return "parse_cdh: V2 corrupt";
      return nullptr;
    case range_E::E:
    case range_E::F:
      if (!h.has(2)) return "parse_cdh: V2 corrupt";
      if (!h.has(3)) return "parse_cdh: V3 corrupt";
      if (range == range_E::E) {
        if (h.has(4)) return shit(s, "parse_cdh: output contains additional crap in V4: \"%s\"", h.v[4]);
        return nullptr;
      }
      if (!h.has(4)) return "parse_cdh: V4 corrupt";
      if (h.has(5)) return shit(s, "parse_cdh: output contains additional crap in V5: \"%s\"", h.v[5]);
      return nullptr;
  }
  return nullptr;
}

const char* parse_cdh(analysis_s& a, char* line) {
  const range_E range = range_of(a.fw);
  const header_s h = split_header(line);
  if (const char* m = check_header(*a.st, h, range)) return stopped(*a.st, KLREPORT_STOP_CAL_HEADER, m);

  // Counts and codes are tested at their full value: an over-long token
  // must not pass as a small one.
  unsigned long long count = kMaxCdis;
  unsigned long long tube = 0;
  std::uint8_t flags = 0;
  std::uint32_t range_limit = 0;
  switch (range) {
    case range_E::A: flags = static_cast<std::uint8_t>((h.value(1) & 0xFFFFU) >> 8); break;
    case range_E::B: range_limit = hconv(h.v[2], 0); [[fallthrough]];
    case range_E::C:
      count = h.value(0);
      flags = static_cast<std::uint8_t>(h.value(1));
      break;
    case range_E::D:
      tube = h.value(0);
      count = h.value(1);
      flags = static_cast<std::uint8_t>(h.value(2));
      break;
    case range_E::F:
      if (!read_adjust(h.value(4), &a.adjust)) {
        return stopped(*a.st, KLREPORT_STOP_CAL_ADJUST, shit(*a.st, "parse_cdh: adjust value corrupt: \"%s\"", h.v[4]));
      }
      [[fallthrough]];
    case range_E::E:
      tube = h.value(0);
      count = h.value(2);
      flags = static_cast<std::uint8_t>(h.value(3));
      a.rate_scale = kSoftCalRateScale;
      break;
  }
  if (count > kMaxCdis)
    return stopped(*a.st, KLREPORT_STOP_CAL_ITEMS, shit(*a.st, "parse_cdh: can't deal with %llu CDIs", count));
  a.ofs->out_dev_cal_tube(*a.st, tube_text(tube));
  return read_items(a, a.cds[0], count, flags, range, range_limit, true);
}

}  // namespace

const char* parse_cdm(analysis_s& a) {
  char* line = nullptr;
  if (const char* m = fetch_line(a, &line)) return m;
  if (std::strncmp(line, "KORVA-LINTE", 11) == 0) {
    const header_s mode = split_header(line);
    if (std::strcmp(mode.v[0], "KORVA-LINTE") != 0)
      return stopped(*a.st, KLREPORT_STOP_CAL_MODE, "parse_cdm: m0 corrupt");
    if (!mode.has(1) || std::strcmp(mode.v[1], "SoftCal") != 0)
      return stopped(*a.st, KLREPORT_STOP_CAL_MODE, "parse_cdm: m1 corrupt");
    if (a.fw >= fw::kSoftCal) {
      if (mode.has(2) && std::strcmp(mode.v[2], "ungueltig") == 0)
        return stopped(*a.st, KLREPORT_STOP_CAL_INVALID, "parse_cdm: SoftCal data invalid");
      if (!mode.has(2) || std::strcmp(mode.v[2], "gueltig") != 0)
        return stopped(*a.st, KLREPORT_STOP_CAL_MODE, "parse_cdm: m2 corrupt");
    }
    if (const char* m = fetch_line(a, &line)) return m;
  }
  if (const char* m = parse_cdh(a, line)) return m;
  if (a.fw > fw::kSecondCalSet) return parse_cdh1(a);
  return nullptr;
}

}  // namespace klreport
