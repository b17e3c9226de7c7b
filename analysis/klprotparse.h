// The dump analyser: reads the transcript in the line table and reports every
// item it finds through the writer table.
//
// A failure is returned as a message text ("parse_v: ...", "parse_cdh: ...",
// "parse_prot: ...", "end of dump reached"); nullptr means success. The first
// failure ends the analysis; what was reported before it stays in the report.
#pragma once

#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>

#include "report/run_state.h"
#include "report/writer_table.h"

namespace klreport {

// Identification of the analyser, the first line of every text report.
extern const char rcsid[];

// Runs one analysis over rows 0 .. no_of_dls-1 of the run's line table.
const char* analyse(run_state& s, const of_s* ofs, std::uint16_t no_of_dls);

// The 1-based line of the transcript at which the most recent analyse
// stopped with a message: the line it was reading; for a failed log record
// the dump line holding the record's first byte; for "end of dump reached"
// the last line (0 when there was none). 0 after a complete analysis.
std::uint32_t analysis_stop_line(const run_state& s);

// When the most recent analyse filled the report buffer: the 1-based line of
// the transcript whose item was the first that did not fit whole (for a log
// record the dump line holding its first byte); 0 when nothing was cut.
std::uint32_t analysis_cut_line(const run_state& s);

// Where the most recent analyse stopped, as a program acts on it: a
// klreport_stop, KLREPORT_STOP_NONE after a complete analysis.
klreport_stop analysis_stop_kind(const run_state& s);

// Notes that the analysis stops at `kind` and returns `message`, for
// `return stopped(kind, "...")` where a message is raised.
const char* stopped(run_state& s, klreport_stop kind, const char* message);

// One calibration data item: converts normalised rates up to `limit`.
struct cdi_s {
  std::uint32_t limit;
  std::uint16_t gain;
  std::uint16_t base;
  std::uint16_t slope;
  std::uint8_t shift16;
};

// Most calibration data items one calibration header can announce.
constexpr std::uint8_t kMaxCdis = 8;

struct cdi_set_s {
  cdi_s items[kMaxCdis];
  std::uint8_t count;
};

// A segment of a built-in conversion table; rate_end 0 marks the open end.
struct nscds_s {
  std::uint32_t rate_end;
  float fac_step;
  std::uint16_t fac_base;
};

// Selects a built-in conversion table by firmware version.
struct nscd_s {
  float fw_max;
  std::uint8_t is_zp1401;
  const nscds_s* segs;
};

// Rate scales: the normalised rate counts pulses per second in units of 1/64;
// from firmware 6.9 on, whose calibration is read against it, in units of
// 1/512.
constexpr std::uint16_t kDefaultRateScale = 64;
constexpr std::uint16_t kSoftCalRateScale = 512;

// State of one analysis, created by analyse and gone when it returns.
struct analysis_s {
  run_state* st;  // the run's state: its line table, image and report
  const of_s* ofs;
  std::uint16_t no_of_dls;
  std::uint16_t line;            // index of the next line to read
  double fw;                     // firmware version: float32 value of the text, widened
  std::uint16_t valid_bytes;     // log bytes to decode
  cdi_set_s cds[2];              // first and second calibration set
  const cdi_set_s* current_cds;  // set the dose rates are computed with
  std::int8_t adjust;            // calibration adjustment, -127 .. 127
  std::uint16_t rate_scale;      // kDefaultRateScale, or kSoftCalRateScale from firmware 6.9
  const nscds_s* table;          // built-in conversion table, older firmware
  std::uint16_t dump_row;        // row of the first dump line, where the log's bytes begin
  bool walk_failed;              // the record walk stopped at the record at failed_record
  std::uint32_t failed_record;   // index in P of that record's first byte
  const char* dump_failure;      // salvaging: why the dump ended early; null: it did not
  bool walk_ran_out;             // the walk stopped at a record longer than the bytes left
  std::int32_t rows;             // data rows the walk reported
  bool cut_in_walk;              // the report buffer ran full at the record at cut_record
  std::uint32_t cut_record;      // index in P of that record's first byte

  // Salvaging: the klreport_stop of dump_failure.
  klreport_stop dump_failure_kind;
  // The klreport_stop when the lines run out where the analysis reads: the
  // answer it is in.
  klreport_stop ran_out;
};

// Line fetch: *line becomes the next row of the line table.
const char* fetch_line(analysis_s& a, char** line);
// Fetches lines until one is exactly the one-letter command `letter`.
const char* search_command(analysis_s& a, char letter);

// Version line. r_ver and r_val may be null.
const char* analyse_v(run_state& s, const of_s* ofs, char* l, double* r_ver, std::uint16_t* r_val);
void process_sn(run_state& s, const of_s* ofs, const char* sn);

// Calibration block after the line "c".
const char* parse_cdm(analysis_s& a);

// Dose-rate conversion.
void select_nscd(analysis_s& a);
float convert_dr(const analysis_s& a, std::uint64_t pulses, std::uint32_t length);

// The log: finds and verifies the dump, loads P, then walks its records.
const char* parse_prot(analysis_s& a);
const char* walk_records(analysis_s& a);
// The 1-based transcript line whose dump holds byte `index` of P.
std::uint32_t dump_line_of(const analysis_s& a, std::uint32_t index);

// The 2 KiB memory that firmware before 6.0055 dumps whole: the configuration
// area, then the log from device address kLogStart to the end of the memory.
constexpr std::uint16_t kLogStart = 0x100;
constexpr std::uint16_t kMemoryEnd = 0x800;

}  // namespace klreport
