// Benchmarks of klreport: whole facade runs and the pieces of a run, with a
// copy floor to read them against.
//
// bytes_per_second is report output (what the run writes); "in_bytes" is the
// transcript read, "rows" the data rows, both per second. Run with
// --benchmark_min_time=0.01 for a quick smoke run.
#include <benchmark/benchmark.h>
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "analysis/line_table.h"
#include "driver/low_level.h"
#include "report/output.h"
#include "report/writers.h"
#include "support/transcript_builder.h"
#include "transcripts.h"

namespace {

using benchmark::Counter;

constexpr std::size_t kFullLog = 65535;

std::int32_t ignore_text(klreport::run_state& /*s*/, const char* /*text*/) { return 0; }

// The state the benchmarks of the pieces run in, made once as a thread's is.
klreport::run_state& g_state = *new klreport::run_state();

// A writer table that reports nothing, for timing the analyser alone.
klreport::of_s silent_writers() {
  klreport::of_s w{};
  w.out_sw_version = [](klreport::run_state&, const char*) {};
  w.out_bad_data = [](klreport::run_state&, klreport::BD_E, std::uint8_t) {};
  w.out_dump_info = [](klreport::run_state&, const char*) {};
  w.out_dev_fw_version = [](klreport::run_state&, const char*) {};
  w.out_dev_fw_tube = [](klreport::run_state&, const char*) {};
  w.out_dev_type = [](klreport::run_state&, const char*) {};
  w.out_dev_ff = [](klreport::run_state&, const char*) {};
  w.out_dev_sn = [](klreport::run_state&, const char*) {};
  w.out_dump_date = [](klreport::run_state&, const char*) {};
  w.out_dump_time = [](klreport::run_state&, const char*) {};
  w.out_dev_hw_info = [](klreport::run_state&, const char*) {};
  w.out_dev_statc = [](klreport::run_state&, const char*) {};
  w.out_dev_cal_tube = [](klreport::run_state&, const char*) {};
  w.out_valid_bytes = [](klreport::run_state&, std::uint16_t) {};
  w.out_dr_ov = [](klreport::run_state&) {};
  w.out_d_alarm = [](klreport::run_state&) {};
  w.out_dr_alarm = [](klreport::run_state&) {};
  w.out_oob_pi = [](klreport::run_state&, std::int64_t, std::uint32_t) {};
  w.out_new_pi = [](klreport::run_state&, std::uint32_t) {};
  w.out_ts = [](klreport::run_state&, std::int64_t) {};
  w.out_cds_changed = [](klreport::run_state&, std::uint8_t) {};
  w.out_pulses = [](klreport::run_state&, std::int64_t, std::uint64_t, std::uint32_t) {};
  w.out_dr = [](klreport::run_state&, float) {};
  return w;
}

// The data rows of a log as the walk hands them to the writers.
struct row_s {
  std::int64_t ts;
  std::uint64_t p;
  std::uint32_t d;
  float dr;
};
std::vector<row_s> g_rows;

// The analyser's steps up to the record walk, as analyse runs them, over the
// line table as it is: version line, calibration block, dump into P.
klreport::analysis_s prepare_analysis(const klreport::of_s* writers, std::int32_t lines) {
  klreport::analysis_s a{};
  a.st = &g_state;
  a.ofs = writers;
  a.no_of_dls = static_cast<std::uint16_t>(lines);
  a.current_cds = &a.cds[0];
  a.rate_scale = klreport::kDefaultRateScale;
  char* line = nullptr;
  if (klreport::search_command(a, 'v') != nullptr || klreport::fetch_line(a, &line) != nullptr ||
      klreport::analyse_v(g_state, writers, line, &a.fw, &a.valid_bytes) != nullptr ||
      klreport::search_command(a, 'c') != nullptr || klreport::parse_cdm(a) != nullptr ||
      klreport::parse_prot(a) != nullptr) {
    std::abort();
  }
  return a;
}

// The data rows of a transcript, read through the record interface.
std::size_t data_rows(const std::string& transcript) {
  klreport_records records{};
  records.size = sizeof records;
  records.row = [](void*, const klreport_row* r) { g_rows.push_back({r->time, r->pulses, r->interval, r->usv_h}); };
  g_rows.clear();
  if (klreport_read(transcript.data(), transcript.size(), 0, &records, nullptr, nullptr) > KLREPORT_ANALYSIS_ERROR) {
    std::abort();
  }
  return g_rows.size();
}

void set_rates(benchmark::State& state, std::size_t out_bytes, std::size_t in_bytes, std::size_t rows) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out_bytes));
  state.counters["in_bytes"] = Counter(static_cast<double>(in_bytes), Counter::kIsIterationInvariantRate);
  state.counters["rows"] = Counter(static_cast<double>(rows), Counter::kIsIterationInvariantRate);
  state.counters["report_bytes"] = Counter(static_cast<double>(out_bytes));
}

enum class run_E { csv, text, check };

void facade_run(benchmark::State& state, const std::string& transcript, run_E run) {
  UnmanagedWrap::MyKLNativeWrapper reader;
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    if (run == run_E::check) {
      benchmark::DoNotOptimize(reader.PreCheckReport(transcript));
      out_bytes = UnmanagedWrap::MyKLNativeWrapper::MyStrBuffer.size();
    } else {
      const std::string report = reader.ParseReport(transcript, run == run_E::text);
      benchmark::DoNotOptimize(report.data());
      out_bytes = report.size();
    }
  }
  set_rates(state, out_bytes, transcript.size(), data_rows(transcript));
}

const std::string& transcript_of_log(std::size_t log_bytes) {
  static const std::string quarter = klreport_bench::maximal_transcript(kFullLog / 4);
  static const std::string half = klreport_bench::maximal_transcript(kFullLog / 2);
  static const std::string full = klreport_bench::maximal_transcript(kFullLog);
  return log_bytes == kFullLog / 4 ? quarter : log_bytes == kFullLog / 2 ? half : full;
}

// --- whole runs -------------------------------------------------------------

void BM_FacadeCsv(benchmark::State& state) {
  facade_run(state, transcript_of_log(static_cast<std::size_t>(state.range(0))), run_E::csv);
}
BENCHMARK(BM_FacadeCsv)->Arg(kFullLog / 4)->Arg(kFullLog / 2)->Arg(kFullLog)->Unit(benchmark::kMicrosecond);

void BM_FacadeText(benchmark::State& state) {
  facade_run(state, transcript_of_log(static_cast<std::size_t>(state.range(0))), run_E::text);
}
BENCHMARK(BM_FacadeText)->Arg(kFullLog / 4)->Arg(kFullLog / 2)->Arg(kFullLog)->Unit(benchmark::kMicrosecond);

void BM_FacadePreCheck(benchmark::State& state) { facade_run(state, transcript_of_log(kFullLog), run_E::check); }
BENCHMARK(BM_FacadePreCheck)->Unit(benchmark::kMicrosecond);

void BM_TypicalCsv(benchmark::State& state) {
  static const std::string t = klreport_bench::typical_transcript();
  facade_run(state, t, run_E::csv);
}
BENCHMARK(BM_TypicalCsv)->Unit(benchmark::kMicrosecond);

void BM_TypicalText(benchmark::State& state) {
  static const std::string t = klreport_bench::typical_transcript();
  facade_run(state, t, run_E::text);
}
BENCHMARK(BM_TypicalText)->Unit(benchmark::kMicrosecond);

void BM_TypicalPreCheck(benchmark::State& state) {
  static const std::string t = klreport_bench::typical_transcript();
  facade_run(state, t, run_E::check);
}
BENCHMARK(BM_TypicalPreCheck)->Unit(benchmark::kMicrosecond);

void BM_Dumpline5Csv(benchmark::State& state) {
  static const std::string t = klreport_bench::dumpline5_transcript();
  facade_run(state, t, run_E::csv);
}
BENCHMARK(BM_Dumpline5Csv)->Unit(benchmark::kMicrosecond);

void BM_Dumpline5Text(benchmark::State& state) {
  static const std::string t = klreport_bench::dumpline5_transcript();
  facade_run(state, t, run_E::text);
}
BENCHMARK(BM_Dumpline5Text)->Unit(benchmark::kMicrosecond);

// The C interface, its report handed to a sink that does nothing: no facade
// string copies.
void BM_CReportCsv(benchmark::State& state) {
  const std::string& t = transcript_of_log(kFullLog);
  std::size_t out_bytes = 0;
  const klreport_sink measure = [](void* user, const char*, std::size_t length) {
    *static_cast<std::size_t*>(user) = length;
  };
  for (auto _ : state) {
    benchmark::DoNotOptimize(klreport_report(t.data(), t.size(), KLREPORT_CSV, 0, measure, &out_bytes, nullptr));
  }
  set_rates(state, out_bytes, t.size(), data_rows(t));
}
BENCHMARK(BM_CReportCsv)->Unit(benchmark::kMicrosecond);

// The formats made from the records, into a sink that adds up their chunks.
void record_format_run(benchmark::State& state, klreport_format format) {
  const std::string& t = transcript_of_log(kFullLog);
  std::size_t out_bytes = 0;
  const klreport_sink add_up = [](void* user, const char*, std::size_t length) {
    *static_cast<std::size_t*>(user) += length;
  };
  for (auto _ : state) {
    out_bytes = 0;
    benchmark::DoNotOptimize(klreport_report(t.data(), t.size(), format, 0, add_up, &out_bytes, nullptr));
  }
  set_rates(state, out_bytes, t.size(), data_rows(t));
}
void BM_CReportJson(benchmark::State& state) { record_format_run(state, KLREPORT_JSON); }
BENCHMARK(BM_CReportJson)->Unit(benchmark::kMicrosecond);
void BM_CReportSummary(benchmark::State& state) { record_format_run(state, KLREPORT_SUMMARY); }
BENCHMARK(BM_CReportSummary)->Unit(benchmark::kMicrosecond);
void BM_CReportRows(benchmark::State& state) { record_format_run(state, KLREPORT_ROWS); }
BENCHMARK(BM_CReportRows)->Unit(benchmark::kMicrosecond);
// The pictures go over the records more than once; only the first run
// decodes the transcript, the later ones replay what it kept.
void BM_CReportSvg(benchmark::State& state) { record_format_run(state, KLREPORT_SVG); }
BENCHMARK(BM_CReportSvg)->Unit(benchmark::kMicrosecond);
void BM_CReportHtml(benchmark::State& state) { record_format_run(state, KLREPORT_HTML); }
BENCHMARK(BM_CReportHtml)->Unit(benchmark::kMicrosecond);

// The record interface: every item of the maximal log handed to a callback,
// no report made.
struct item_counts_s {
  std::size_t rows = 0;
  std::size_t events = 0;
  double rate_sum = 0;
};

klreport_records counting_records() {
  klreport_records r{};
  r.size = sizeof r;
  r.device = [](void* user, std::int32_t, const char*, std::size_t) { ++static_cast<item_counts_s*>(user)->events; };
  r.row = [](void* user, const klreport_row* row) {
    item_counts_s& c = *static_cast<item_counts_s*>(user);
    ++c.rows;
    c.rate_sum += static_cast<double>(row->usv_h);
  };
  r.interval_changed = [](void* user, std::uint32_t) { ++static_cast<item_counts_s*>(user)->events; };
  r.new_timestamp = [](void* user, std::int64_t) { ++static_cast<item_counts_s*>(user)->events; };
  r.oob_interval = [](void* user, std::int64_t, std::uint32_t) { ++static_cast<item_counts_s*>(user)->events; };
  r.dose_rate_overflow = [](void* user) { ++static_cast<item_counts_s*>(user)->events; };
  r.dose_alarm = [](void* user) { ++static_cast<item_counts_s*>(user)->events; };
  r.dose_rate_alarm = [](void* user) { ++static_cast<item_counts_s*>(user)->events; };
  r.cds_changed = [](void* user, std::uint8_t) { ++static_cast<item_counts_s*>(user)->events; };
  return r;
}

void BM_RecordsRead(benchmark::State& state) {
  const std::string& t = transcript_of_log(kFullLog);
  const klreport_records records = counting_records();
  item_counts_s counts;
  for (auto _ : state) {
    counts = item_counts_s{};
    benchmark::DoNotOptimize(klreport_read(t.data(), t.size(), 0, &records, &counts, nullptr));
  }
  if (counts.rows != data_rows(t)) std::abort();
  set_rates(state, 0, t.size(), counts.rows);
  state.counters["events"] = Counter(static_cast<double>(counts.events));
}
BENCHMARK(BM_RecordsRead)->Unit(benchmark::kMicrosecond);

// --- the pieces of a run ----------------------------------------------------

// Clearing the line table and splitting the transcript into it.
void BM_LineSplit(benchmark::State& state) {
  const std::string& t = state.range(0) == 0 ? klreport_bench::typical_transcript() : transcript_of_log(kFullLog);
  g_state.UsedCallback = ignore_text;
  for (auto _ : state) {
    benchmark::DoNotOptimize(klreport::load_line_table(g_state, t.c_str()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_LineSplit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Finding, verifying and loading the dump into P. The log's first record is
// a bad code, so the walk that follows stops at once.
void BM_DumpReader(benchmark::State& state) {
  std::vector<std::uint8_t> log = klreport_bench::make_log(klreport_bench::family_E::newer7, kFullLog, 1, true);
  log[0] = 0xF0;
  klreport_test::transcript_s t;
  t.log = log;
  const std::string text = t.text();
  const klreport::of_s writers = silent_writers();
  g_state.UsedCallback = ignore_text;
  const std::int32_t lines = klreport::load_line_table(g_state, text.c_str());
  klreport::analysis_s a{};
  a.st = &g_state;
  a.ofs = &writers;
  a.no_of_dls = static_cast<std::uint16_t>(lines);
  a.fw = static_cast<double>(7.09F);
  a.valid_bytes = kFullLog;
  for (auto _ : state) {
    a.line = 0;
    benchmark::DoNotOptimize(klreport::parse_prot(a));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["log_bytes"] = Counter(static_cast<double>(kFullLog), Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DumpReader)->Unit(benchmark::kMicrosecond);

// The record walk over P with the dose-rate conversion, writers silent.
void BM_RecordWalk(benchmark::State& state) {
  const std::string& t = transcript_of_log(kFullLog);
  const std::size_t rows = data_rows(t);
  const klreport::of_s writers = silent_writers();
  klreport::analysis_s a = prepare_analysis(&writers, klreport::load_line_table(g_state, t.c_str()));
  for (auto _ : state) {
    a.current_cds = &a.cds[0];
    benchmark::DoNotOptimize(klreport::walk_records(a));
  }
  state.counters["log_bytes"] = Counter(static_cast<double>(a.valid_bytes), Counter::kIsIterationInvariantRate);
  state.counters["rows"] = Counter(static_cast<double>(rows), Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecordWalk)->Unit(benchmark::kMicrosecond);

// The data-row writers alone: tsc, out_pulses and out_dr for every row of
// the maximal log, into the report buffer.
void writers_run(benchmark::State& state, std::int32_t type) {
  data_rows(transcript_of_log(kFullLog));
  const std::vector<row_s> rows = g_rows;
  g_state.TmpOutReportType = type;
  for (auto _ : state) {
    g_state.TmpOutIndex = 0;
    for (const row_s& r : rows) {
      klreport::out_pulses(g_state, r.ts, r.p, r.d);
      klreport::out_dr(g_state, r.dr);
    }
    benchmark::ClobberMemory();
  }
  set_rates(state, klreport::report_length(g_state), 0, rows.size());
}
void BM_RowWritersCsv(benchmark::State& state) { writers_run(state, klreport::kReportCsv); }
BENCHMARK(BM_RowWritersCsv)->Unit(benchmark::kMicrosecond);
void BM_RowWritersText(benchmark::State& state) { writers_run(state, klreport::kReportText); }
BENCHMARK(BM_RowWritersText)->Unit(benchmark::kMicrosecond);

// The yardstick the CSV run is measured against: the data rows of the
// maximal log written with one snprintf each, into a buffer of the report's
// size. Its rows are the same characters the CSV report has. The times are
// broken down before the loop, so that only the formatting is timed.
void BM_SnprintfRows(benchmark::State& state) {
  data_rows(transcript_of_log(kFullLog));
  const std::vector<row_s> rows = g_rows;
  std::vector<std::tm> times(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const auto ts = static_cast<std::time_t>(rows[k].ts);
    gmtime_r(&ts, &times[k]);
  }
  static std::vector<char> out(klreport::kReportCapacity);
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    char* o = out.data();
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const row_s& r = rows[k];
      const std::tm& t = times[k];
      const int n = r.dr < 0 ? std::snprintf(o, 96, "%02d.%02d.%04d;%02d:%02d:%02d;%" PRIu64 ";%u;NaN;\r\n", t.tm_mday,
                                             t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, r.p, r.d)
                             : std::snprintf(o, 96, "%02d.%02d.%04d;%02d:%02d:%02d;%" PRIu64 ";%u;%f;\r\n", t.tm_mday,
                                             t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, r.p, r.d,
                                             static_cast<double>(r.dr));
      o += n;
    }
    out_bytes = static_cast<std::size_t>(o - out.data());
    benchmark::ClobberMemory();
  }
  set_rates(state, out_bytes, 0, rows.size());
}
BENCHMARK(BM_SnprintfRows)->Unit(benchmark::kMicrosecond);

// --- the floor --------------------------------------------------------------

// Reading the maximal transcript once and writing as many bytes as its CSV
// report has: no report can be made faster than this.
void BM_CopyFloor(benchmark::State& state) {
  const std::string& t = transcript_of_log(kFullLog);
  UnmanagedWrap::MyKLNativeWrapper reader;
  const std::size_t out_bytes = reader.ParseReport(t, false).size();
  static std::vector<char> in_copy(t.size());
  static std::vector<char> out(out_bytes);
  for (auto _ : state) {
    std::memcpy(in_copy.data(), t.data(), t.size());
    std::memset(out.data(), ';', out.size());
    benchmark::ClobberMemory();
  }
  set_rates(state, out_bytes, t.size(), data_rows(t));
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
