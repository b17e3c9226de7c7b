/*
 * Drives the two kinds of run and reports how they ended. Each run first puts its receiver into
 * the state, where the driver's callbacks find it, then calls the driver and clears the receiver
 * again. store_result afterwards gathers what the driver left in the same state, so it must come
 * before another run there. Results are built in a full struct and then trimmed to the size the
 * caller declared.
 */
#include "facade/runs.h"

#include <cstring>

#include "driver/Unmanaged.h"
#include "report/record_writers.h"

namespace klreport {
namespace {

// The report buffer is delivered from its first byte to its terminator,
// which sits at the fill index, or in the last byte of the room of a cut
// report: the report, or one of its chunks. Every other delivery is a short
// line.
std::size_t delivered_length(const run_state& s, const char* text) {
  // The address decides, not the content: only text starting at the report buffer has its length
  // known from the state, which spares a scan of the whole report.
  if (text != s.cTmpOutArr) return std::strlen(text);
  return report_full(s) ? s.TmpOutFull - 1 : s.TmpOutIndex;
}

// The sink of the report run, which the state holds for the driver's
// delivery function.
std::int32_t to_sink(run_state& s, const char* text) {
  if (s.report_sink.sink != nullptr) s.report_sink.sink(s.report_sink.user, text, delivered_length(s, text));
  return 0;
}

// The bytes of a klreport_result of `size` that hold whole fields: the
// caller's struct may be an older, shorter one.
std::size_t whole_fields(std::uint32_t size) {
  constexpr std::size_t kEnds[] = {
      offsetof(klreport_result, rows),
      offsetof(klreport_result, interval),
      offsetof(klreport_result, line),
      offsetof(klreport_result, cut),
      offsetof(klreport_result, message),
      offsetof(klreport_result, salvaged),
      offsetof(klreport_result, salvaged_rows),
      offsetof(klreport_result, stop),
      offsetof(klreport_result, cut_line),
      offsetof(klreport_result, clock_backwards),
      offsetof(klreport_result, clock_unset),
      offsetof(klreport_result, first_clock_backwards),
      offsetof(klreport_result, first_clock_unset),
      offsetof(klreport_result, log_rows),
      offsetof(klreport_result, first_time),
      offsetof(klreport_result, last_time),
      offsetof(klreport_result, serial),
      sizeof(klreport_result),
  };
  // A size too small for any further field leaves fit here, so store copies zero bytes. The ends
  // ascend, so the last one that fits wins: a size that stops inside a field drops that field, and
  // one beyond the struct is held to sizeof(klreport_result).
  std::size_t fit = sizeof size;
  for (const std::size_t end : kEnds) {
    if (end <= size) fit = end;
  }
  return fit;
}

void store(klreport_result* result, const klreport_result& full) {
  if (result == nullptr) return;
  constexpr std::size_t kSizeField = sizeof full.size;
  const std::size_t fit = whole_fields(result->size);
  // Copying starts after the size field, so the caller's own size survives; full.size is never set
  // and would overwrite it with 0.
  std::memcpy(reinterpret_cast<char*>(result) + kSizeField, reinterpret_cast<const char*>(&full) + kSizeField,
              fit - kSizeField);
}

void copy_message(klreport_result& full, const char* text, std::size_t length) {
  // Cuts an overlong message to leave room for the terminator: in a field of N bytes at most N - 1
  // are text.
  if (length >= sizeof full.message) length = sizeof full.message - 1;
  std::memcpy(full.message, text, length);
  full.message[length] = '\0';
}

}  // namespace

std::int32_t report_to_sink(run_state& s, const char* text, std::size_t length, std::int32_t report_type, bool salvage,
                            klreport_sink sink, void* user) {
  // Chosen before this call and kept in the struct that the next line replaces whole, so it has to
  // be saved first.
  const bool chunked = s.report_sink.chunked;
  s.report_sink = report_sink_s{sink, user, chunked};
  Unmanaged driver(s);
  const std::int32_t code = driver.NativeParseReport(text, length, to_sink, report_type, salvage, chunked);
  // Leaves no pointer to the caller's sink or user data in the state once the run is over.
  s.report_sink = report_sink_s{};
  return code;
}

std::int32_t read_records(run_state& s, const char* text, std::size_t length, bool salvage, bool row_sigma,
                          const klreport_records* records, void* user) {
  const of_s writers = record_writers();
  begin_records(s, records, user, row_sigma);
  Unmanaged driver(s);
  const std::int32_t code = driver.NativeReadItems(text, length, &writers, salvage, record_anomaly);
  // Detaches the consumer, whose records and user pointers need only live as long as this call.
  begin_records(s, nullptr, nullptr, false);
  return code;
}

void store_result(run_state& s, klreport_result* result, std::int32_t code) {
  if (result == nullptr) return;
  const Unmanaged driver(s);
  klreport_result full{};
  full.code = code;
  full.rows = driver.GetumRowCount();
  full.interval = driver.GetumInterval();
  full.line = driver.GetumStopLine();
  full.cut = driver.GetumReportCut() ? 1 : 0;
  full.salvaged = driver.GetumSalvaged() ? 1 : 0;
  full.salvaged_rows = driver.GetumSalvagedRows();
  full.stop = driver.GetumStopKind();
  full.cut_line = driver.GetumCutLine();
  const log_facts_s& log = driver.GetumLogFacts();
  full.clock_backwards = log.clock_backwards;
  full.clock_unset = log.clock_unset;
  full.first_clock_backwards = log.first_clock_backwards;
  full.first_clock_unset = log.first_clock_unset;
  full.log_rows = log.rows;
  full.first_time = log.first_time;
  full.last_time = log.last_time;
  // The size is that of the destination, so log.serial must hold at least as many bytes.
  std::memcpy(full.serial, log.serial, sizeof full.serial);
  std::size_t length = 0;
  const char* message = driver.GetumStopMessage(&length);
  copy_message(full, message, length);
  store(result, full);
}

void store_refusal(klreport_result* result, std::int32_t code, const char* reason) {
  // No run took place, so every field other than the code and message reaches the caller as zero.
  klreport_result full{};
  full.code = code;
  copy_message(full, reason, std::strlen(reason));
  store(result, full);
}

}  // namespace klreport
