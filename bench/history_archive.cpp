// The archive of the history benchmark (bench/history.sh): DEVICES
// detectors logging every 10 minutes for WEEKS weeks, each read out weekly
// without clearing its memory, which keeps the latest 30,000 rows: readout w
// holds the rows of the weeks up to w that still fit. Beside the
// transcripts, rows.csv holds every row of every readout (device, time,
// ordinal, readout, interval, pulses, rate) for the bulk floors.
//
//   klreport_history_archive DIR DEVICES WEEKS
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/transcript_builder.h"

namespace {

constexpr std::int64_t kStart = 1767225600;  // 2026-01-01T00:00:00Z, the first row's start
constexpr int kRowsPerWeek = 7 * 24 * 6;
constexpr int kMemoryRows = 30000;

std::uint32_t pulses_of(int device, int row) {
  std::uint32_t x = static_cast<std::uint32_t>(device * 2654435761U) ^ static_cast<std::uint32_t>(row * 40503U);
  x ^= x >> 13;
  x *= 0x5bd1e995U;
  return 150 + (x >> 24) % 60;  // about 0.1 uSv/h in 10 minutes
}

std::vector<std::uint8_t> timestamp(std::int64_t at) {
  const std::time_t t = static_cast<std::time_t>(at);
  std::tm utc{};
  gmtime_r(&t, &utc);
  const auto b = [](int v) { return klreport_test::bcd(static_cast<unsigned>(v)); };
  return {0xF5,           0xED,           b(utc.tm_sec),     b(utc.tm_min),
          b(utc.tm_hour), b(utc.tm_mday), b(utc.tm_mon + 1), b(utc.tm_year % 100)};
}

std::string date_of(std::int64_t at) {
  const std::time_t t = static_cast<std::time_t>(at);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[48];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: klreport_history_archive DIR DEVICES WEEKS\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int devices = std::atoi(argv[2]);
  const int weeks = std::atoi(argv[3]);
  std::FILE* csv = std::fopen((dir + "/rows.csv").c_str(), "w");
  if (csv == nullptr) return 1;
  int readout = 0;
  for (int d = 0; d < devices; ++d) {
    for (int w = 0; w < weeks; ++w) {
      const int end = (w + 1) * kRowsPerWeek;
      const int first = end > kMemoryRows ? end - kMemoryRows : 0;
      klreport_test::transcript_s t;
      t.fw = "7.09";
      char sn[16];
      std::snprintf(sn, sizeof sn, "%06d", 100000 + d);
      t.sn = sn;
      t.date = date_of(kStart + std::int64_t{end} * 600);
      const std::vector<std::uint8_t> stamp = timestamp(kStart + std::int64_t{first} * 600);
      t.log.insert(t.log.end(), stamp.begin(), stamp.end());
      t.log.insert(t.log.end(), {0xF5, 0x08});  // 10 minutes
      for (int row = first; row < end; ++row) {
        const std::vector<std::uint8_t> word = klreport_test::pulse_record(0, pulses_of(d, row));
        t.log.insert(t.log.end(), word.begin(), word.end());
        std::fprintf(csv, "%s,%" PRId64 ",0,%d,600,%u,%.6f\n", sn, kStart + std::int64_t{row + 1} * 600, readout,
                     pulses_of(d, row), pulses_of(d, row) / 8192.0 * 6.0);
      }
      char name[64];
      std::snprintf(name, sizeof name, "/%s-week%02d.txt", sn, w);
      std::FILE* f = std::fopen((dir + name).c_str(), "wb");
      if (f == nullptr) return 1;
      const std::string text = t.text();
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
      ++readout;
    }
  }
  std::fclose(csv);
  return 0;
}
