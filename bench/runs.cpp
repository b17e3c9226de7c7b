// klreport_runs: N runs of the C interface over the maximal transcript, for
// counting a run's instructions (valgrind --tool=callgrind) or cycles and
// branch misses (perf stat) with no benchmark loop around it. The difference
// between N and 0 runs is the cost of N runs. It also prints the shortest
// run, which on a shared machine is the figure least disturbed by others.
//
//   klreport_runs FORMAT N      FORMAT: csv, text, json, summary, svg, html
#include <klreport/klreport_c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transcripts.h"

namespace {

bool format_of(const char* name, klreport_format* format) {
  static const struct {
    const char* name;
    klreport_format format;
  } kFormats[] = {{"csv", KLREPORT_CSV},         {"text", KLREPORT_TEXT}, {"json", KLREPORT_JSON},
                  {"summary", KLREPORT_SUMMARY}, {"svg", KLREPORT_SVG},   {"html", KLREPORT_HTML}};
  for (const auto& f : kFormats) {
    if (std::strcmp(f.name, name) == 0) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  klreport_format format = KLREPORT_CSV;
  if (argc != 3 || !format_of(argv[1], &format)) {
    std::fprintf(stderr, "usage: klreport_runs csv|text|json|summary|svg|html N\n");
    return 2;
  }
  const long runs = std::strtol(argv[2], nullptr, 10);
  const std::string t = klreport_bench::maximal_transcript();
  std::size_t out_bytes = 0;
  const klreport_sink add_up = [](void* user, const char*, std::size_t length) {
    *static_cast<std::size_t*>(user) += length;
  };
  using clock = std::chrono::steady_clock;
  clock::duration shortest = clock::duration::max();
  for (long k = 0; k < runs; ++k) {
    const clock::time_point start = clock::now();
    if (klreport_report(t.data(), t.size(), format, 0, add_up, &out_bytes, nullptr) > KLREPORT_ANALYSIS_ERROR) {
      return 1;
    }
    const clock::duration took = clock::now() - start;
    if (took < shortest) shortest = took;
  }
  const double us = runs > 0 ? std::chrono::duration<double, std::micro>(shortest).count() : 0.0;
  std::printf("%ld runs, %zu report bytes, shortest run %.1f us\n", runs, out_bytes, us);
  return 0;
}
