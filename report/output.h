// Report buffer, scratch line and run state.
//
// Each writer appends its text to the one static report buffer; the driver
// delivers that buffer once, at the end of the run. Everything here is
// module-wide: one run at a time in the process.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The run state is the library's own, never a symbol of the shared library:
// hidden, so that position-independent code reaches it directly instead of
// through the global offset table (once per row and writer).
#pragma GCC visibility push(hidden)
namespace klreport {

// Report buffer: 4 MiB less 128 bytes. At most kReportCapacity - 1 characters
// of report text; the last byte always holds a terminator.
constexpr std::size_t kReportCapacity = 4194176;
// Scratch line: one formatted piece of text, at most 127 characters.
constexpr std::size_t kScratchCapacity = 128;

extern char cTmpOutArr[kReportCapacity];
extern std::uint32_t TmpOutIndex;
extern char cTmpArr[kScratchCapacity];

// Report types. Writers only ask whether the type is 0 (CSV) or not.
constexpr std::int32_t kReportCsv = 0;
constexpr std::int32_t kReportText = 1;
constexpr std::int32_t kReportPreCheck = 3;
extern std::int32_t TmpOutReportType;

// Delivery function: takes a NUL-terminated text; its result is ignored.
using delivery_fn = std::int32_t (*)(const char* cRowText);
extern delivery_fn UsedCallback;

// Pre-check counts of the current run.
extern std::int32_t ncheckedRowCount;
extern std::int32_t ncheckedInterval;

// Salvage of a garbled log dump. bSalvage is the run's switch, set by the
// driver: when a dump line fails, the log is decoded up to the last line that
// verified instead of not at all. bSalvaged tells that the run did so, and
// nSalvagedRows how many data rows it decoded from those lines.
extern bool bSalvage;
extern bool bSalvaged;
extern std::int32_t nSalvagedRows;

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
extern log_facts_s sLogFacts;

// Receives each clock anomaly as the walk finds it, before the row it
// concerns; null in a report run, which shows none of them.
using anomaly_fn = void (*)(const klreport_anomaly& anomaly);
extern anomaly_fn AnomalyCallback;

// Appends a NUL-terminated text of at most 127 characters to the report
// buffer. A full buffer cuts the report silently after 4194175 characters.
void AddToOutput(const char* cTextToAdd);

// AddToOutput for a text whose length is known: `n` characters, n < 128, with
// the terminator at text[n]. append_output_cut is its path for a text that
// does not fit.
void append_output_cut(const char* text);
inline void append_output(const char* text, std::size_t n) {
  if (TmpOutIndex < kReportCapacity && n < kReportCapacity - TmpOutIndex) {
    // The text and its terminator; the next append overwrites the terminator.
    std::memcpy(cTmpOutArr + TmpOutIndex, text, n + 1);
    TmpOutIndex += static_cast<std::uint32_t>(n);
  } else {
    append_output_cut(text);
  }
}

// Formats into the scratch line (cut to 127 characters) and appends it.
void add_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace klreport
#pragma GCC visibility pop
