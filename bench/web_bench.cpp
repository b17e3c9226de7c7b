// The page's binding natively: each format and the record run over the
// maximal transcript through web/klreport_web.cpp, the very code the
// WebAssembly module runs. scripts/bench-web sets these figures against the
// module's under node.
#include <benchmark/benchmark.h>
#include <klreport/klreport_c.h>

#include <cstring>
#include <string>

#include "transcripts.h"
#include "web/klreport_web.h"

namespace {

std::size_t load_maximal() {
  static const std::string transcript = klreport_bench::maximal_transcript();
  std::memcpy(klw_input(transcript.size()), transcript.data(), transcript.size());
  return transcript.size();
}

void BM_WebReport(benchmark::State& state) {
  const std::size_t length = load_maximal();
  const auto format = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(klw_report(length, format, 0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * klw_output_length()));
  state.counters["report_bytes"] = static_cast<double>(klw_output_length());
}
BENCHMARK(BM_WebReport)
    ->ArgName("format")
    ->Arg(KLREPORT_CSV)
    ->Arg(KLREPORT_TEXT)
    ->Arg(KLREPORT_JSON)
    ->Arg(KLREPORT_SUMMARY)
    ->Arg(KLREPORT_SVG)
    ->Arg(KLREPORT_HTML)
    ->Arg(KLREPORT_ROWS)
    ->Unit(benchmark::kMillisecond);

void BM_WebRead(benchmark::State& state) {
  const std::size_t length = load_maximal();
  for (auto _ : state) benchmark::DoNotOptimize(klw_read(length));
  state.counters["rows"] = static_cast<double>(klw_row_count());
}
BENCHMARK(BM_WebRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
