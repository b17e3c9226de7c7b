// klreport_archive: an archive of readout transcripts for the batch benchmark
// (bench/batch.sh), as a monitoring network keeps them: a folder per station
// and month.
//
//   klreport_archive DIR [TYPICAL [MAXIMAL]]
//
// writes TYPICAL (default 10000) typical transcripts, each with its own log of
// 400 to 800 bytes, and MAXIMAL (default 100) with the largest log, spread
// over DIR/station-SS/2026-MM/readout-NNNNN.txt.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/write_file.h"
#include "transcripts.h"

namespace {

constexpr int kStations = 20;
constexpr int kMonths = 12;

std::string folder(const std::string& dir, unsigned n) {
  char name[64];
  std::snprintf(name, sizeof name, "/station-%02u", n % kStations + 1);
  std::string path = dir + name;
  mkdir(path.c_str(), 0777);
  std::snprintf(name, sizeof name, "/2026-%02u", n / kStations % kMonths + 1);
  path += name;
  mkdir(path.c_str(), 0777);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: klreport_archive DIR [TYPICAL [MAXIMAL]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const unsigned typical = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 10000;
  const unsigned maximal = argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 100;
  mkdir(dir.c_str(), 0777);
  const unsigned total = typical + maximal;
  // Every (total / maximal)-th file is a maximal one.
  const unsigned every = maximal != 0 ? total / maximal : total + 1;
  unsigned made_maximal = 0;
  for (unsigned n = 0; n < total; ++n) {
    const bool is_maximal = made_maximal < maximal && n % every == every - 1;
    made_maximal += is_maximal ? 1 : 0;
    const std::string text = is_maximal ? klreport_bench::maximal_transcript(65535, 1000 + n)
                                        : klreport_bench::typical_transcript(400 + n * 37 % 401, 1000 + n);
    char name[32];
    std::snprintf(name, sizeof name, "/readout-%05u.txt", n);
    if (!klreport_test::write_file(folder(dir, n) + name, text)) return 1;
  }
  return 0;
}
