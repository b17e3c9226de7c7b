// Writes the seed corpora of the fuzz harnesses. For klreport_fuzz: one
// complete, valid readout transcript per firmware generation (each dump
// format, record set and calibration layout), with logs that use every kind
// of record of their set, and a few transcripts of the scanner's special
// answers. For klreport_fuzz_log: the same logs in its input layout
// (generation, calibration bytes, log), and a few calibrations of note.
//
//   klreport_make_seeds DIR LOGDIR
//
// The committed corpora fuzz/corpus and fuzz/corpus-log are its output.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/transcript_builder.h"
#include "support/write_file.h"

namespace {

using klreport_test::bcd;
using klreport_test::join;
using klreport_test::pulse_record;
using klreport_test::transcript_s;
using bytes = std::vector<std::uint8_t>;

void append(bytes& to, const bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A log of the older record set: interval, timestamp, rows, out-of-band
// interval, overflow, a row with a large exponent.
bytes older_log() {
  bytes log = {0xF3, 0xFE, bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)};
  append(log, pulse_record(0, 100));
  append(log, pulse_record(1, 1));
  log.insert(log.end(), {0xFF, 0x05, 0x00, 0xFC});
  append(log, pulse_record(0, 7));
  log.push_back(0xF4);
  append(log, pulse_record(29, 2047));
  return log;
}

// A log of the newer record set for firmware `v`, with the records that
// firmware knows.
bytes newer_log(double v) {
  const bool six_byte_time = v >= 7.0005;
  bytes log = {0xF5, static_cast<std::uint8_t>(six_byte_time ? 8 : 7)};  // 600 s either way
  if (six_byte_time) {
    log.insert(log.end(), {0xF5, 0xED, bcd(5), bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)});
  } else {
    log.insert(log.end(), {0xF5, 0xEF, bcd(30), bcd(12), bcd(24), bcd(12), bcd(26)});
  }
  append(log, pulse_record(0, 100));
  log.insert(log.end(), {0xF5, 0xEE, 0x03, 0x00});  // 30 s out of band
  append(log, pulse_record(2, 55));
  log.insert(log.end(), {0xF9, 0xFA, 0xFC, 0xFF});
  if (v >= 6.9) log.insert(log.end(), {0xF8, 0x03, 0xAA, 0xBB});  // diagnostic block
  if (v < 6.9) log.insert(log.end(), {0xF5, 0xF3});               // reserved, skipped
  if (v > 7.08) log.insert(log.end(), {0xF5, 0xEB});              // second calibration set
  log.insert(log.end(), {0xF5, 0xEE, 0x00, 0x00});                // out of band, length 0
  append(log, pulse_record(0, 5));
  append(log, pulse_record(0, 3));
  append(log, pulse_record(3, 2047));
  return log;
}

transcript_s for_firmware(const std::string& fw) {
  transcript_s t;
  t.fw = fw;
  const double v = klreport_test::fw_number(fw);
  t.log = v < 5.99 ? older_log() : newer_log(v);
  return t;
}

}  // namespace

// A seed of klreport_fuzz_log: generation `fw_index`, the flag byte, the
// adjust value, the items (limit, slope, base, gain) of both sets, the log.
std::string log_seed(unsigned fw_index, std::uint8_t flags, std::uint8_t adjust, std::uint32_t limit,
                     std::uint16_t slope, std::uint16_t base, const bytes& log) {
  std::string s{static_cast<char>(fw_index), static_cast<char>(flags), static_cast<char>(adjust)};
  for (const unsigned gain : {1U, 2U}) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(limit >> (8 * i));
    for (const unsigned v : {unsigned{slope}, unsigned{base}, gain}) {
      s += static_cast<char>(v);
      s += static_cast<char>(v >> 8);
    }
  }
  return s + std::string(log.begin(), log.end());
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: klreport_make_seeds DIR LOGDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string log_dir = argv[2];
  std::vector<std::pair<std::string, std::string>> seeds;

  // One per firmware generation: conversion tables, both dump formats, both
  // record sets, every calibration layout, the "h" and "s" sections and the
  // second calibration set.
  // The generations in the order of klreport_fuzz_log's table.
  const char* const generations[] = {"2.0a", "2.23",  "4.09",  "5.29",  "5.30",  "5.34",  "5.38",  "5.99",
                                     "6.00", "6.006", "6.011", "6.012", "6.020", "6.021", "6.062", "6.081",
                                     "6.90", "7.000", "7.001", "7.022", "7.023", "7.08",  "7.09"};
  std::vector<std::pair<std::string, std::string>> log_seeds;
  unsigned index = 0;
  for (const char* fw : generations) {
    const transcript_s t = for_firmware(fw);
    seeds.emplace_back("fw-" + std::string(fw), t.text());
    log_seeds.emplace_back("log-" + std::string(fw), log_seed(index++, 0, 0, 0xFFFFFFFFU, 0, 0x2000, t.log));
  }
  const bytes rows = for_firmware("7.09").log;
  // A version number that is not a number fails every "below", "above" and
  // "at least" test: no diagnostic block, so a log without one.
  const bytes nan_log = {0xF5, 8, 0x00, 0x64, 0xF5, 0xEE, 0x03, 0x00, 0x10, 0x37, 0xF9, 0xFA, 0xFC, 0xFF, 0x00, 0x05};
  log_seeds.emplace_back("log-nan", log_seed(index, 0, 0, 0xFFFFFFFFU, 0, 0x2000, nan_log));
  // Items with a slope, both shifts, an adjust value of -1; an item whose
  // denominator is 0; a log of events only.
  log_seeds.emplace_back("log-slope-adjust", log_seed(22, 0x01, 0x81, 0x00100000U, 0x0400, 0x2000, rows));
  log_seeds.emplace_back("log-zero-denominator", log_seed(22, 0, 0, 0xFFFFFFFFU, 0, 0, rows));
  log_seeds.emplace_back("log-events", log_seed(22, 0, 0, 0xFFFFFFFFU, 0, 0x2000, bytes(96, 0xFF)));

  // dumpline5 with a pointer that is not a multiple of 16 and flag bytes set.
  transcript_s flags = for_firmware("5.38");
  flags.memory5.flag1 = 0x5A;
  flags.memory5.flag2 = 0x00;
  flags.memory5.log = flags.log;
  flags.memory5.pointer = static_cast<int>(0x100 + flags.log.size() + 3);
  seeds.emplace_back("dumpline5-flags", flags.text());

  // No version answer: the protocol command comes first.
  {
    const transcript_s t = for_firmware("1.99");
    std::vector<std::string> lines = t.lines();
    lines.erase(lines.begin(), lines.begin() + 2);
    seeds.emplace_back("no-version", join(lines));
  }
  // "Standard" before the real version answer, prompts between sections, LF
  // line ends.
  {
    const transcript_s t = for_firmware("7.023");
    std::vector<std::string> lines = t.lines();
    lines.insert(lines.begin(), {"> ", "v", "Standard"});
    seeds.emplace_back("standard-answer", join(lines, "\n"));
  }
  // A log of event bytes that each write three lines.
  {
    transcript_s t = for_firmware("7.09");
    t.log = bytes(96, 0xFF);
    seeds.emplace_back("events-ff", t.text());
  }
  // A calibration block of range B that ends its set early, and one of
  // range A with eight items.
  {
    transcript_s b = for_firmware("6.021");
    b.calibration = {"03 05 00100000", "E80300000A0000104000", "FFFFFFFF00000020A000", "0000000000000000A000"};
    seeds.emplace_back("calibration-b", b.text());
    transcript_s a = for_firmware("6.020");
    a.calibration = {"00 A5C3"};
    for (int i = 0; i < 8; ++i) a.calibration.push_back(i == 7 ? "0000000000200100" : "E803000000200100");
    seeds.emplace_back("calibration-a", a.text());
  }
  // A calibration block of range F with an adjust value.
  {
    transcript_s f = for_firmware("7.09");
    f.calibration = {"KORVA-LINTE SoftCal gueltig", "B0 00 02 01 81", "E80300000A0000104000",
                     "FFFFFFFF000000200100",        "00 00 01 00 00", "FFFFFFFF000000200200"};
    seeds.emplace_back("calibration-f", f.text());
  }

  for (const auto& seed : seeds) {
    if (!klreport_test::write_file(dir + "/" + seed.first + ".txt", seed.second)) return 1;
  }
  for (const auto& seed : log_seeds) {
    if (!klreport_test::write_file(log_dir + "/" + seed.first, seed.second)) return 1;
  }
  std::printf("%zu seeds in %s, %zu in %s\n", seeds.size(), dir.c_str(), log_seeds.size(), log_dir.c_str());
  return 0;
}
