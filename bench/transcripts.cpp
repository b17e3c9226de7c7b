#include "transcripts.h"

#include "support/transcript_builder.h"

namespace klreport_bench {
namespace {

using klreport_test::bcd;
using klreport_test::transcript_s;

// splitmix64: the same sequence on every platform and standard library.
struct random_s {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

using log_t = std::vector<std::uint8_t>;

void push(log_t& log, std::initializer_list<unsigned> bytes) {
  for (const unsigned b : bytes) log.push_back(static_cast<std::uint8_t>(b));
}

// Pulse counts as a detector logs them: mostly background, some bursts, a few
// counts that need the whole exponent range.
void pulse(log_t& log, random_s& r) {
  const unsigned kind = r.below(10);
  unsigned exponent = 0;
  unsigned mantissa = 0;
  if (kind < 7) {
    mantissa = r.below(121);
  } else if (kind < 9) {
    exponent = r.below(4);
    mantissa = r.below(2048);
  } else {
    exponent = r.below(30);  // 29 is the largest: 0xF0 and above are events
    mantissa = r.below(2048);
  }
  const unsigned word = exponent << 11 | mantissa;
  push(log, {word >> 8, word & 0xFFU});
}

// Timestamp body, packed BCD: [seconds,] minutes, hours, day, month, year.
// Now and then a time or date the detector should never write.
void timestamp_body(log_t& log, random_s& r, bool with_seconds) {
  const unsigned odd = r.below(40);
  const unsigned seconds = r.below(60);
  unsigned minutes = bcd(r.below(60));
  const unsigned hours = bcd(r.below(24));
  unsigned day = bcd(1 + r.below(31));  // 31 February carries into March
  unsigned month = bcd(1 + r.below(12));
  const unsigned year = r.below(8) == 0 ? bcd(70 + r.below(30)) : bcd(r.below(70));
  if (odd == 0) minutes = 0x60;
  if (odd == 1) month = 0x13;
  if (odd == 2) day = 0x00;
  if (with_seconds) log.push_back(static_cast<std::uint8_t>(bcd(seconds)));
  push(log, {minutes, hours, day, month, year});
}

// An interval index weighted towards the intervals detectors are left at.
unsigned interval_index(random_s& r, unsigned lowest, unsigned highest) {
  if (r.below(2) == 0) return highest - 2;  // 60 s in both tables
  return lowest + r.below(highest - lowest + 1);
}

void older_event(log_t& log, random_s& r) {
  switch (r.below(5)) {
    case 0: log.push_back(static_cast<std::uint8_t>(0xF0 + r.below(5))); break;
    case 1: log.push_back(0xFC); break;
    case 2:
      log.push_back(0xFE);
      timestamp_body(log, r, false);
      break;
    default: {
      const unsigned minutes = r.below(4) == 0 ? 0 : r.below(3000);
      push(log, {0xFF, minutes & 0xFFU, minutes >> 8});
      break;
    }
  }
}

void newer_event(log_t& log, random_s& r, family_E family, bool set_changes) {
  const bool v7 = family == family_E::newer7;
  switch (r.below(9)) {
    case 0: log.push_back(static_cast<std::uint8_t>(0xF9 + r.below(7))); break;
    case 1:
    case 2:
      // Interval change; on 7.x firmware now and then "stopped" and restarted.
      if (v7 && r.below(8) == 0) push(log, {0xF5, 0x00});
      push(log, {0xF5, v7 ? interval_index(r, 1, 13) : interval_index(r, 0, 12)});
      break;
    case 3:
    case 4:
      push(log, {0xF5, v7 ? 0xEDU : 0xEFU});
      timestamp_body(log, r, v7);
      break;
    case 5: {
      const unsigned tens = r.below(4) == 0 ? 0 : r.below(2000);
      push(log, {0xF5, 0xEE, tens & 0xFFU, tens >> 8});
      break;
    }
    case 6:
      if (family == family_E::newer6) {
        push(log, {0xF5, 0xF0 + r.below(15)});  // reserved codes: no report
      } else {
        const unsigned length = 1 + r.below(8);
        push(log, {0xF8, length});
        for (unsigned i = 1; i < length; ++i) log.push_back(static_cast<std::uint8_t>(r.below(256)));
      }
      break;
    default:
      if (set_changes) {
        push(log, {0xF5, r.below(3) == 0 ? 0xEBU : 0xEAU});
      } else {
        log.push_back(0xFB);
      }
      break;
  }
}

// One interval record at the start, so that the first pulse count has a length.
void first_records(log_t& log, random_s& r, family_E family) {
  switch (family) {
    case family_E::older:
      push(log, {0xFE});
      timestamp_body(log, r, false);
      push(log, {0xF4});  // 60 s
      break;
    case family_E::newer6:
    case family_E::newer69:
      push(log, {0xF5, 0xEF});
      timestamp_body(log, r, false);
      push(log, {0xF5, 10});  // 60 s
      break;
    case family_E::newer7:
      push(log, {0xF5, 0xED});
      timestamp_body(log, r, true);
      push(log, {0xF5, 11});  // 60 s
      break;
  }
}

// A calibration data item of the 20-character layout: limit, slope, base,
// gain, each least significant byte first.
std::string cdi(std::uint32_t limit, unsigned slope, unsigned base, unsigned gain) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  const auto bytes = [&text](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8) {
      text += kDigits[v >> 4 & 0xFU];
      text += kDigits[v & 0xFU];
    }
  };
  bytes(limit, 4);
  bytes(slope, 2);
  bytes(base, 2);
  bytes(gain, 2);
  return text;
}

// Two sets of items, the first with a rate-dependent denominator, both with
// limits, so that the highest rates get no dose rate (NaN).
std::vector<std::string> two_set_calibration() {
  return {"KORVA-LINTE SoftCal gueltig", "B8 00 02 01 05", cdi(5000, 0xC000, 0x3000, 3),
          cdi(2000000, 0, 0x2000, 1),    "00 00 01 00 00", cdi(1000000, 0, 0x2000, 2)};
}

// Denominator 1: dose rates far beyond what six decimals in 64 bits can hold.
std::vector<std::string> huge_rate_calibration() {
  return {"KORVA-LINTE SoftCal gueltig", "B8 00 01 00 81", cdi(0xFFFFFFFFU, 0, 1, 0xFFFF), "00 00 01 00 00",
          cdi(0xFFFFFFFFU, 0, 1, 0x7FFF)};
}

std::string transcript(const std::string& fw, log_t log, std::vector<std::string> calibration = {}) {
  transcript_s t;
  t.fw = fw;
  t.log = std::move(log);
  t.calibration = std::move(calibration);
  return t.text();
}

}  // namespace

std::vector<std::uint8_t> make_log(family_E family, std::size_t bytes, std::uint32_t seed, bool set_changes,
                                   unsigned event_permille) {
  random_s r{seed};
  log_t log;
  log.reserve(bytes + 16);
  first_records(log, r, family);
  constexpr std::size_t kLongestRecord = 9;
  while (log.size() + kLongestRecord <= bytes) {
    if (r.below(1000) < event_permille) {
      if (family == family_E::older) {
        older_event(log, r);
      } else {
        newer_event(log, r, family, set_changes);
      }
    } else {
      pulse(log, r);
    }
  }
  while (log.size() + 2 <= bytes) pulse(log, r);
  if (log.size() < bytes) log.push_back(family == family_E::older ? 0xFC : 0xF9);
  log.resize(bytes);
  return log;
}

std::string maximal_transcript(std::size_t log_bytes, std::uint32_t seed) {
  return transcript("7.09", make_log(family_E::newer7, log_bytes, seed, true), two_set_calibration());
}

std::string typical_transcript(std::size_t log_bytes, std::uint32_t seed) {
  return transcript("7.09", make_log(family_E::newer7, log_bytes, seed, true), two_set_calibration());
}

std::string dumpline5_transcript() { return transcript("5.30", make_log(family_E::older, 0x6FF, 3, false)); }

std::vector<std::pair<std::string, std::string>> comparison_corpus() {
  std::vector<std::pair<std::string, std::string>> corpus;
  const auto add = [&corpus](std::string name, std::string text) {
    corpus.emplace_back(std::move(name), std::move(text));
  };
  add("maximal-7.09", maximal_transcript());
  add("typical-7.09", typical_transcript());
  add("dumpline5-5.30", dumpline5_transcript());
  add("quarter-7.09", maximal_transcript(65535 / 4));
  add("half-7.09", maximal_transcript(65535 / 2));
  add("events-7.09", transcript("7.09", make_log(family_E::newer7, 65535, 11, true, 300), two_set_calibration()));
  add("default-cal-7.09", transcript("7.09", make_log(family_E::newer7, 65535, 12, true, 50)));
  add("huge-rates-7.09", transcript("7.09", make_log(family_E::newer7, 65535, 13, true, 20), huge_rate_calibration()));
  add("range-f-7.05", transcript("7.05", make_log(family_E::newer7, 40000, 14, false, 40)));
  add("range-e-6.95", transcript("6.95", make_log(family_E::newer69, 65535, 15, false, 40)));
  add("range-d-6.50", transcript("6.50", make_log(family_E::newer6, 30000, 16, false, 40)));
  add("range-b-6.03", transcript("6.030", make_log(family_E::newer6, 20000, 17, false, 40)));
  add("dumpline5-6.00", transcript("6.00", make_log(family_E::newer6, 0x6FF, 18, false, 60)));
  add("dumpline5-2.0a", transcript("2.0a", make_log(family_E::older, 0x6FF, 19, false, 60)));
  add("dumpline5-4.00", transcript("4.00", make_log(family_E::older, 0x500, 20, false, 60)));
  add("dumpline5-5.37", transcript("5.37", make_log(family_E::older, 0x6FF, 21, false, 200)));

  // Logs that end in an error line.
  log_t bad_code = make_log(family_E::newer7, 29998, 22, true);
  push(bad_code, {0xF0, 0x00});
  add("bad-code-7.09", transcript("7.09", bad_code, two_set_calibration()));
  log_t cut = make_log(family_E::newer7, 30000, 23, true);
  cut.push_back(0x3A);  // the first byte of a pulse count without its second
  add("premature-eop-7.09", transcript("7.09", cut, two_set_calibration()));
  return corpus;
}

}  // namespace klreport_bench
