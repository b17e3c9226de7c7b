// The page's binding natively: each format and the record run over the
// maximal transcript through web/klreport_web.cpp, the very code the
// WebAssembly module runs. scripts/bench-web sets these figures against the
// module's under node.
//
// Each repetition is one run, so that the fastest repetition is the fastest
// single run: the figure bench/web_bench.js takes of the module. The mean of
// many iterations, Google Benchmark's usual figure, carries every moment the
// shared machine took from the run, and set against the module's best run it
// made the module look nearer to native than it is.
#include <benchmark/benchmark.h>
#include <klreport/klreport_c.h>

#include <cstring>
#include <string>

#include "transcripts.h"
#include "web/klreport_web.h"

namespace {

// Single runs of each benchmark, as many as bench/web_bench.js times of the
// module in a round.
constexpr int kRuns = 50;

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
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->Unit(benchmark::kMillisecond);

void BM_WebRead(benchmark::State& state) {
  const std::size_t length = load_maximal();
  for (auto _ : state) benchmark::DoNotOptimize(klw_read(length));
  state.counters["rows"] = static_cast<double>(klw_row_count());
}
BENCHMARK(BM_WebRead)->Iterations(1)->Repetitions(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
