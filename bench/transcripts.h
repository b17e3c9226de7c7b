// Readout transcripts for the benchmarks and for the before/after comparison
// of reports: logs of well-formed records for each record set, packed into
// whole transcripts with the test support's transcript builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace klreport_bench {

// The record sets and their variants, by firmware.
enum class family_E {
  older,    // below 5.99: 0xF0-0xF4 intervals, 0xFE timestamps, 0xFF out-of-band
  newer6,   // 5.99 .. 6.9: 0xF5 records, 5-byte timestamps
  newer69,  // 6.9 .. 7.0005: diagnostic blocks, 0xFA overflow only
  newer7,   // 7.0005 on: 6-byte timestamps; above 7.08 calibration-set changes
};

// A log of exactly `bytes` bytes of well-formed records: mostly pulse counts,
// with timestamps, interval changes, out-of-band intervals, events, and
// (newer7 with `set_changes`) calibration-set changes in between.
// `event_permille` is the share of event records among all records.
std::vector<std::uint8_t> make_log(family_E family, std::size_t bytes, std::uint32_t seed, bool set_changes,
                                   unsigned event_permille = 10);

// Firmware 7.09, dumpline6, two calibration sets; `log_bytes` of log
// (65535: the largest dump, 2048 dump lines, about 32K data rows) made from
// `seed`.
std::string maximal_transcript(std::size_t log_bytes = 65535, std::uint32_t seed = 1);

// Firmware 7.09 with a few hundred data rows (600 log bytes); other sizes
// and seeds give other logs of the same kind.
std::string typical_transcript(std::size_t log_bytes = 600, std::uint32_t seed = 2);

// Firmware 5.30, dumpline5, the older record set, the largest log (0x6FF bytes).
std::string dumpline5_transcript();

// Transcripts covering every record kind, firmware generation and report
// path, for comparing the reports of two builds byte for byte.
std::vector<std::pair<std::string, std::string>> comparison_corpus();

}  // namespace klreport_bench
