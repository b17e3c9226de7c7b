// The state of one run: everything a run writes, from the line table to the
// report buffer, in one struct that the caller owns.
//
// A run works in nothing else, so runs in different states proceed at once
// on different threads. The sizes are fixed, about 4.5 MB in all: a state is
// made once (per thread, or by a caller that manages its memory) and reused
// from run to run; nothing in it is allocated per item. Every function on the
// hot path is handed the state, never looks it up.
//
// The members keep the names of the design: the line table D, the memory
// image P, the report buffer cTmpOutArr with TmpOutIndex, the scratch line
// cTmpArr, the report type, the delivery function, the pre-check counts and
// the salvage flags.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

namespace klreport {

// The line table: one row per LF-terminated line of the transcript, CRs
// dropped, NUL-terminated and NUL-padded to the end of the row.
constexpr std::size_t kMaxLines = 2485;  // rows of the table
constexpr std::size_t kLineWidth = 123;  // a row: up to 122 characters and the LF's terminator

// Memory image of the detector's log; index 0 is the first log byte.
constexpr std::size_t kImageSize = 65536;

// Report buffer: 4 MiB less 128 bytes. At most kReportCapacity - 1 characters
// of report text; the last byte always holds a terminator.
constexpr std::size_t kReportCapacity = 4194176;
// A chunk of a report delivered in chunks: at most this many characters,
// from the first bytes of the report buffer, which are all such a run
// touches (a window of 64 KiB and a terminator, small enough for the L2).
constexpr std::size_t kReportChunkCapacity = 65536;
// Scratch line: one formatted piece of text, at most 127 characters.
constexpr std::size_t kScratchCapacity = 128;

// An analyser error message: at most 255 characters and a terminator.
constexpr std::size_t kMessageCapacity = 256;

// A time as report text ("dd.mm.yyyy;HH:MM:SS;"), with its terminator.
constexpr std::size_t kTimeTextCapacity = 22;

struct run_state;

// Delivery function: takes a NUL-terminated text; its result is ignored.
using delivery_fn = std::int32_t (*)(run_state& s, const char* cRowText);

// Receives each clock anomaly as the walk finds it, before the row it
// concerns; null in a report run, which shows none of them.
using anomaly_fn = void (*)(run_state& s, const klreport_anomaly& anomaly);

// The log as a whole, as the record walk found it: its rows (with or without
// a dose rate), the end times of the first and the last row (0 when there is
// none), the clock anomalies, and the serial number as the text report shows
// it (cut to 31 bytes; "" when the run did not reach it). None of it changes
// a report; the result of a run and the formats of its own carry it.
struct log_facts_s {
  std::int32_t rows;
  std::int64_t first_time;
  std::int64_t last_time;
  std::int32_t clock_backwards;  // rows that start before the row before them ended
  std::int32_t clock_unset;      // rows before the first timestamp of the log
  klreport_anomaly first_clock_backwards;
  klreport_anomaly first_clock_unset;
  char serial[KLREPORT_SERIAL_CAPACITY];
};

// How a run ended, for its result.
struct run_stop_s {
  std::uint32_t nStopLine;  // 1-based transcript line it stopped at; 0: it did not stop
  klreport_stop nStopKind;
  const char* cStopMessage;  // the analyser's or the overflow's message; "" after a complete run
  std::size_t nStopMessageLength;
  bool bReportCut;         // the report reached its limit and lost what came after
  std::uint32_t nCutLine;  // the line of the first item the cut report lacks
  bool bEmptyText;         // the run was handed no byte at all
};

// What the analyser keeps of its most recent analysis beyond its message.
struct analysis_end_s {
  std::uint32_t stop_line;
  std::uint32_t cut_line;
  klreport_stop stop_kind;
  char salvaged_failure[kMessageCapacity];  // why a salvaged dump ended early
  char message[kMessageCapacity];           // the text of shit
};

// Which layout tsc's kept text has: none (nothing kept, or the last time
// failed), CSV or text.
enum class time_layout_E : std::uint8_t { none, csv, text };

// tsc's text: the text of the last time it wrote, with the day it belongs
// to, since consecutive rows mostly share their date. A state that is all
// zero keeps none.
struct kept_time_s {
  char text[kTimeTextCapacity];
  time_layout_E layout;
  std::uint8_t day_of_month;  // of its date, 1 .. 31
  std::int64_t day_start;     // first second of the day of its date
};

// The text report's interval text of the last data row, "%7us": eight
// characters for an interval below 10^7, since the interval mostly stays the
// same from row to row. `key` is that interval plus one, so that a state that
// is all zero keeps none.
struct row_interval_s {
  std::uint64_t key;
  char text[8];
};

// The record writers' run: the caller's callbacks as far as its struct
// reaches, the data row that out_pulses begins and out_dr completes, and the
// calibration set in force (0: the first, 1: the second).
struct record_run_s {
  klreport_records active;
  void* active_user;
  klreport_row pending;
  std::uint8_t cds_in_force;
};

// The sink of a report run, which the driver's delivery function takes, and
// whether the caller of the run asked for the report in chunks
// (KLREPORT_CHUNKED); the C interface sets it before the run, and the run
// clears it.
struct report_sink_s {
  klreport_sink sink;
  void* user;
  bool chunked;
};

struct run_state {
  // The driver's input and the analyser's image of the log.
  char D[kMaxLines][kLineWidth];
  std::size_t nLineRowsWritten;  // rows of D from the first that may hold text; the rest are all NUL
  std::uint8_t P[kImageSize];

  // The report: the buffer, its fill index and the scratch line.
  // A report delivered in one piece fills the buffer from its first byte. One
  // delivered in chunks has TmpOutChunkStart characters delivered already
  // and the chunk after them in the buffer's first bytes: TmpOutIndex is the
  // fill index in the buffer, the report so far TmpOutChunkStart +
  // TmpOutIndex characters long. The fill indexes the writers compare with
  // are run-state values, so that a report in chunks costs them nothing:
  // TmpOutRoom, where the buffer has no room for a text (the end of the
  // chunk, where the out-of-room path delivers the chunk before it appends,
  // or the report's limit); TmpOutRowRoom, from which on a row is not written
  // in place (a scratch line short of TmpOutRoom); and TmpOutFull, the index
  // of a report cut at its limit.
  char cTmpOutArr[kReportCapacity];
  std::uint32_t TmpOutIndex;
  std::uint32_t TmpOutChunkStart;
  std::uint32_t TmpOutRoom = kReportCapacity;
  std::uint32_t TmpOutRowRoom = kReportCapacity - kScratchCapacity;
  std::uint32_t TmpOutFull = kReportCapacity;
  char cTmpArr[kScratchCapacity];

  // The driver's per-run values.
  std::int32_t TmpOutReportType;  // 0 (CSV), 1 (text) or 3 (pre-check)
  delivery_fn UsedCallback;
  anomaly_fn AnomalyCallback;
  std::int32_t ncheckedRowCount;  // the pre-check counts
  std::int32_t ncheckedInterval;
  run_stop_s stop;

  // Salvage of a garbled log dump. bSalvage is the run's switch, set by the
  // driver: when a dump line fails, the log is decoded up to the last line
  // that verified instead of not at all. bSalvaged tells that the run did so,
  // and nSalvagedRows how many data rows it decoded from those lines.
  bool bSalvage;
  bool bSalvaged;
  std::int32_t nSalvagedRows;

  // The uncertainty of each row's dose rate, which the record walk works out
  // only for a record run that asks (bRowSigma); fRowSigma is that of the
  // row out_dr completes, in uSv/h (-1: none).
  bool bRowSigma;
  float fRowSigma;

  log_facts_s sLogFacts;
  analysis_end_s analysis;
  kept_time_s tsc;
  row_interval_s text_interval;
  record_run_s records;
  report_sink_s report_sink;
};

// Whether the report reached its limit and was cut: every later append
// changes nothing.
inline bool report_full(const run_state& s) { return s.TmpOutIndex == s.TmpOutFull; }

}  // namespace klreport
