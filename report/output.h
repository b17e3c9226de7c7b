// Report buffer, scratch line, run state and the writer table.
//
// The analyser never formats report text itself: it reports every item through
// one slot of the writer table `of_s`, and each writer appends its text to the
// one static report buffer. The driver delivers that buffer once, at the end of
// the run. Everything here is module-wide: one run at a time in the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Bad-data kinds raised through out_bad_data.
enum BD_E : std::int32_t {
  BD_SN = 1,
  BD_TIME = 2,
  BD_DATE = 3,
  BD_TUBE = 4,
  BD_TYPE = 5,
  BD_FF = 6,
  BD_FF_BYTE1 = 7,
  BD_FF_BYTE2 = 8,
};

// The writer table: 23 slots in this fixed order. Times are signed seconds
// since 1970-01-01 00:00:00 UTC, intervals unsigned seconds.
struct of_s {
  void (*out_sw_version)(const char* v);
  void (*out_bad_data)(BD_E c, std::uint8_t s);
  void (*out_dump_info)(const char* i);
  void (*out_dev_fw_version)(const char* v);
  void (*out_dev_fw_tube)(const char* t);
  void (*out_dev_type)(const char* t);
  void (*out_dev_ff)(const char* f);
  void (*out_dev_sn)(const char* sn);
  void (*out_dump_date)(const char* d);
  void (*out_dump_time)(const char* t);
  void (*out_dev_hw_info)(const char* v);
  void (*out_dev_statc)(const char* v);
  void (*out_dev_cal_tube)(const char* t);
  void (*out_valid_bytes)(std::uint16_t v);
  void (*out_dr_ov)();
  void (*out_d_alarm)();
  void (*out_dr_alarm)();
  void (*out_oob_pi)(std::int64_t ts, std::uint32_t d);
  void (*out_new_pi)(std::uint32_t d);
  void (*out_ts)(std::int64_t ts);
  void (*out_cds_changed)(std::uint8_t cds);
  void (*out_pulses)(std::int64_t ts, std::uint64_t p, std::uint32_t d);
  void (*out_dr)(float dr);
};

// The table of the library's own writers, in slot order.
of_s report_writers();

}  // namespace klreport
