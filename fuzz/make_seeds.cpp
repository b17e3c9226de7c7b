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

#include "support/generation_logs.h"
#include "support/transcript_builder.h"
#include "support/write_file.h"

namespace {

using klreport_test::append;
using klreport_test::join;
using klreport_test::pulse_record;
using klreport_test::transcript_s;
using bytes = klreport_test::bytes_t;

bytes pulses(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> records) {
  bytes log;
  for (const auto& r : records) append(log, pulse_record(r.first, r.second));
  return log;
}

// A short log of every record of the set of firmware `fw`.
transcript_s for_firmware(const std::string& fw) {
  return klreport_test::every_record_transcript(
      fw, {pulses({{0, 100}, {1, 1}}), pulses({{0, 7}}), {}, {}},
      {pulses({{0, 100}}), pulses({{2, 55}}), {0xF9, 0xFA, 0xFC, 0xFF}, pulses({{0, 5}, {0, 3}, {3, 2047}})});
}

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

bool write_seeds(const std::vector<std::string>& dirs) {
  klreport_test::files_t seeds;
  klreport_test::files_t log_seeds;

  // One per firmware generation: conversion tables, both dump formats, both
  // record sets, every calibration layout, the "h" and "s" sections and the
  // second calibration set; for klreport_fuzz_log at its index of the table.
  unsigned index = 0;
  for (const char* fw : klreport_test::kGenerations) {
    const transcript_s t = for_firmware(fw);
    seeds.emplace_back("fw-" + std::string(fw), t.text());
    log_seeds.emplace_back("log-" + std::string(fw), log_seed(index++, 0, 0, 0xFFFFFFFFU, 0, 0x2000, t.log));
  }
  const bytes rows = for_firmware("7.09").log;
  // A version number that is not a number fails every "below", "above" and
  // "at least" test: no diagnostic block, so a log without one. The harness
  // takes the index after the table's for it.
  const bytes nan_log = {0xF5, 8, 0x00, 0x64, 0xF5, 0xEE, 0x03, 0x00, 0x10, 0x37, 0xF9, 0xFA, 0xFC, 0xFF, 0x00, 0x05};
  log_seeds.emplace_back("log-nan", log_seed(klreport_test::kGenerationCount, 0, 0, 0xFFFFFFFFU, 0, 0x2000, nan_log));
  // Items with a slope, both shifts, an adjust value of -1; an item whose
  // denominator is 0; a log of events only.
  const unsigned newest = klreport_test::kGenerationCount - 1;
  log_seeds.emplace_back("log-slope-adjust", log_seed(newest, 0x01, 0x81, 0x00100000U, 0x0400, 0x2000, rows));
  log_seeds.emplace_back("log-zero-denominator", log_seed(newest, 0, 0, 0xFFFFFFFFU, 0, 0, rows));
  log_seeds.emplace_back("log-events", log_seed(newest, 0, 0, 0xFFFFFFFFU, 0, 0x2000, bytes(96, 0xFF)));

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

  if (!klreport_test::write_files(dirs[0], seeds, ".txt") || !klreport_test::write_files(dirs[1], log_seeds)) {
    return false;
  }
  std::printf("%zu seeds in %s, %zu in %s\n", seeds.size(), dirs[0].c_str(), log_seeds.size(), dirs[1].c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return klreport_test::generator_main(argc, argv, 2, "klreport_make_seeds DIR LOGDIR", write_seeds);
}
