/* klreport's C interface: the reports of a Geiger-Mueller counter's readout
 * transcript, and the decoded log as typed records, for C, C++ and any
 * language with a C foreign-function interface.
 *
 * Valid C99 and C++. Fixed-width integers only; structs are passed by pointer.
 *
 * The transcript is 8-bit text given as pointer and length. A NUL byte inside
 * it ends the text: what follows is not read, as with the C++ facade.
 *
 * Threads: every function here may be called from any number of threads at
 * once. Each run works in a state of its own, about 6.9 MB of fixed buffers:
 * klreport_report and klreport_read use the calling thread's state, made on
 * the thread's first run, reused by its later runs and freed when the thread
 * ends; klreport_report_in and klreport_read_in use a state the caller made
 * with klreport_state_new. Runs in different states proceed at once. A state
 * holds one run at a time: a run started in a state that is running already
 * (from inside a sink or record callback of a run on the same thread, or on
 * another thread with the same klreport_state) is refused with KLREPORT_BUSY,
 * as is a first run whose thread's state cannot be allocated.
 */
#ifndef KLREPORT_KLREPORT_C_H
#define KLREPORT_KLREPORT_C_H

#include <stddef.h>
#include <stdint.h>

#include "klreport/export.h"
#include "klreport/version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Limits of a transcript and a report. */
#define KLREPORT_MAX_LINES 2485           /* LF-terminated lines of a transcript */
#define KLREPORT_MAX_LINE_CHARS 122       /* characters of a line before its LF, CRs not counted */
#define KLREPORT_MAX_REPORT_CHARS 4194175 /* a CSV or text report is cut after this many */
#define KLREPORT_REPORT_CHUNK_CHARS 65536 /* at most this many in a chunk of a KLREPORT_CHUNKED report */
#define KLREPORT_MESSAGE_CAPACITY 256     /* bytes of klreport_result.message, terminator included */
#define KLREPORT_SERIAL_CAPACITY 32       /* bytes of klreport_result.serial, terminator included */
#define KLREPORT_HINT_CAPACITY 320        /* bytes that hold any hint of klreport_hint, terminator included */

/* Result codes of a run. */
typedef enum klreport_code {
  KLREPORT_OK = 0,             /* the whole log was decoded */
  KLREPORT_ANALYSIS_ERROR = 1, /* the analysis stopped; the report ends in an "Error: " line */
  KLREPORT_ROW_OVERFLOW = 2,   /* more than KLREPORT_MAX_LINES lines; the report is the overflow message */
  KLREPORT_COL_OVERFLOW = 3,   /* a line longer than KLREPORT_MAX_LINE_CHARS; the report is the overflow message */
  KLREPORT_BUSY = 4,           /* refused: its state is in a run already (see Threads), or a thread's state
                                  could not be allocated; nothing delivered */
  KLREPORT_BAD_ARGUMENT = 5    /* a null transcript with a nonzero length, an unknown format or flag, or a
                                  result or records struct whose size is 0; nothing delivered */
} klreport_code;

/* Report formats. */
typedef enum klreport_format {
  KLREPORT_CSV = 0,      /* the CSV report */
  KLREPORT_TEXT = 1,     /* the formatted-text report */
  KLREPORT_PRECHECK = 3, /* the formatted-text run kept for its counts */
  KLREPORT_JSON = 16,    /* JSON Lines: device, rows, events, end */
  KLREPORT_SUMMARY = 17, /* a short readable summary of the log */
  KLREPORT_SVG = 18,     /* the dose rate over time, as an SVG picture */
  KLREPORT_HTML = 19,    /* one self-contained HTML page of the readout */
  KLREPORT_ROWS = 20     /* the data rows as plain CSV: one line each, ISO 8601 UTC times */
} klreport_format;

/* What each format hands to the sink.
 *
 * KLREPORT_CSV, KLREPORT_TEXT and KLREPORT_PRECHECK are 8-bit report text:
 * device texts and messages byte for byte as the detector sent them, every
 * line ended by CR LF. The report comes in one call, at most
 * KLREPORT_MAX_REPORT_CHARS long (result->cut: it was cut), then, after an
 * analysis error, its line "Error: " message CR LF in a second call; after an
 * overflow only the overflow message comes. With KLREPORT_CHUNKED the report
 * comes instead in calls of at most KLREPORT_REPORT_CHUNK_CHARS bytes while
 * the run goes on, the error line after the last of them. A pre-check
 * delivers the text report and counts result->rows and result->interval.
 *
 * KLREPORT_JSON, KLREPORT_SUMMARY, KLREPORT_SVG, KLREPORT_HTML and KLREPORT_ROWS are made
 * from the records of klreport_read: they have no length limit and come in
 * chunks of at most 64 KiB, each also NUL-terminated, a chunk ending anywhere
 * (inside a line or a UTF-8 sequence too); their lines end in LF. The summary
 * is 8-bit text like the reports. JSON, SVG and HTML are UTF-8: each byte of a
 * device text or message is read as its Latin-1 character (0xB5 is U+00B5).
 *
 * JSON Lines: one object a line, in the order of the log. First
 * {"type":"device",...}: analyser, dump_info, firmware, tube, device_type,
 * flags, serial, dump_date, dump_time, hw_info, status, calibration_tube (the
 * texts of the klreport_device_field items in full; null where the text
 * report says "N/A" or has no line) and valid_bytes. Then a
 * {"type":"row",...} per interval: time, pulses, interval_s, cpm (null for
 * 0 s), usv_h (null where the reports print "NaN"), usv_h_sigma (the
 * counting uncertainty of usv_h, null without a rate) and calibration_set; and
 * the events, {"type":"event","kind":...,"text":...} with the text of their
 * CSV comment or text-report line: new_timestamp and oob_interval with time
 * (oob_interval also with interval_s), interval with interval_s (0: logging
 * stopped), dose_rate_overflow, dose_alarm, dose_rate_alarm, calibration_set
 * with the set, bad_data with data (serial, time, date, tube, device_type,
 * flags, flags_byte1, flags_byte2) and value. Last {"type":"end",...}: code,
 * result ("ok", "analysis_error", "row_overflow", "col_overflow"), message and
 * line (null after a complete run), summary (an object of the summary's
 * numbers), salvaged (true or false), salvaged_rows (null when not
 * salvaged), stop (the name of the klreport_stop kind: "none", "empty",
 * "not_transcript", "row_overflow", "col_overflow", "no_version",
 * "no_hardware", "no_status", "no_calibration", "no_dump", "version_line",
 * "cal_mode", "cal_invalid", "cal_header", "cal_adjust", "cal_items",
 * "cal2_header", "cal2_items", "dump_header", "dump_blank_line",
 * "dumpline5_length", "dumpline6_length", "dump_address", "dump_checksum",
 * "log_pointer", "log_record") and warnings: an array of one object per kind
 * of clock anomaly the log has, clock_backwards before clock_unset, [] when
 * it has none: {"kind":"clock_backwards","row":N,"time":...,"seconds":N,
 * "count":N} with the first such row (0-based among the rows), its end time,
 * the seconds by which it starts before the row before it ended, and the
 * rows of the kind; for clock_unset (rows before the first timestamp)
 * seconds is null; and counting, the tube-health check: {"windows":N,
 * "rows":N,"min_rows":N,"max_rows":N,"empty":N,"dispersion":D,"level":L,
 * "band":[LOW,HIGH],"over":N,"under":N}, with the windows tested, their rows
 * and lengths (null without a window), the windows without a pulse, the
 * combined index of dispersion, the per-window level and the band of D of a
 * window of max_rows rows (null without a window), and the windows flagged
 * above and below their chi-square band. Times are ISO 8601 UTC
 * ("2026-12-20T09:20:30Z"), null where the reports print "(ts conversion
 * failed!!)"; a dose rate is the shortest decimal that reads back to the
 * float the CSV report prints with "%f", its uncertainty the shortest of its
 * float; only the double quote, the backslash and the control characters
 * (as \u00XX) are escaped. docs/formats.md, "JSON Lines", gives the whole
 * schema with an example.
 *
 * The rows CSV: RFC 4180 CSV, ASCII, lines ended by LF; the header
 * "time,pulses,interval_s,cpm,usv_h,usv_h_sigma,calibration_set", then one line per
 * data row with the values of the JSON Lines row (a rate that is a whole
 * number keeps ".0"; an empty field where the JSON has null). Events and the
 * end of the run are left out: the result tells how it ended.
 *
 * The summary: labelled lines "Device", "Firmware", "First time", "Last time",
 * "Span", "Rows", "Pulses", "Dose rate" (min, mean weighted by interval, max
 * in uSv/h, each with three significant figures or fewer where its counting
 * uncertainty is coarser), "Maximum at", "Dose" (uSv), "Alarms",
 * "Overflows", "Gaps", "Warnings" (the clock anomalies, "none" when there is
 * none), "Counting" (the tube-health check: the index of dispersion and the
 * windows flagged) and "Result"
 * (the code, "complete" or where and why the run stopped), "N/A" where the
 * log has no value.
 *
 * The SVG picture plots the dose rate over UTC time with the log's events
 * marked; it is below 100 KB for any log. The HTML page is one self-contained
 * document: the device information, the summary, the plot, the events and
 * every data row. Both escape markup characters in device texts and show
 * control bytes as visible characters. */

/* Where the analysis stopped (klreport_result.stop). The message says it in
 * the analyser's words; the kind is for a program to act on. Kinds whose
 * message is "end of dump reached" tell in which answer the lines ran out.
 * The JSON Lines end object names the kind ("stop": the name after
 * KLREPORT_STOP_ in lower case, "none" ... "log_record"). */
typedef enum klreport_stop {
  KLREPORT_STOP_NONE = 0,           /* it did not stop: the whole log was decoded */
  KLREPORT_STOP_EMPTY = 1,          /* the transcript is empty: no byte at all (a NUL first is NOT_TRANSCRIPT) */
  KLREPORT_STOP_NOT_TRANSCRIPT = 2, /* it has no "v" or "b" command line: not a readout transcript */
  KLREPORT_STOP_ROW_OVERFLOW = 3,   /* more than KLREPORT_MAX_LINES lines (KLREPORT_ROW_OVERFLOW) */
  KLREPORT_STOP_COL_OVERFLOW = 4,   /* a line longer than KLREPORT_MAX_LINE_CHARS (KLREPORT_COL_OVERFLOW) */
  /* The lines ran out ("end of dump reached") ... */
  KLREPORT_STOP_NO_VERSION = 5,     /* ... after a "v", before its version line */
  KLREPORT_STOP_NO_HARDWARE = 6,    /* ... before the answer to "h" (hardware information) */
  KLREPORT_STOP_NO_STATUS = 7,      /* ... before the answer to "s" (status) */
  KLREPORT_STOP_NO_CALIBRATION = 8, /* ... before or inside the answer to "c" (calibration data) */
  KLREPORT_STOP_NO_DUMP = 9,        /* ... before or inside the answer to "b" (the log dump) */
  /* The version line ("parse_v: "). */
  KLREPORT_STOP_VERSION_LINE = 10, /* the answer to "v" is not a whole version line */
  /* The calibration block. */
  KLREPORT_STOP_CAL_MODE = 11,    /* the mode line is not "KORVA-LINTE SoftCal gueltig" ("parse_cdm: m...") */
  KLREPORT_STOP_CAL_INVALID = 12, /* the detector marks its calibration "ungueltig" */
  KLREPORT_STOP_CAL_HEADER = 13,  /* an item (V0 .. V5) of the calibration header is missing or malformed */
  KLREPORT_STOP_CAL_ADJUST = 14,  /* the header's adjust value is 80 or above FF */
  KLREPORT_STOP_CAL_ITEMS = 15,   /* the header announces more than 8 calibration data items */
  KLREPORT_STOP_CAL2_HEADER = 16, /* the same as CAL_HEADER, of the second header ("parse_cdh1: ") */
  KLREPORT_STOP_CAL2_ITEMS = 17,  /* the same as CAL_ITEMS, of the second header */
  /* The log dump ("parse_prot: "). */
  KLREPORT_STOP_DUMP_HEADER = 18,      /* the line after "b" is not "KORVA-LINTE Protokoll" */
  KLREPORT_STOP_DUMP_BLANK_LINE = 19,  /* an addressed dump lacks the empty line after the header */
  KLREPORT_STOP_DUMPLINE5_LENGTH = 20, /* an addressed dump line (dumpline5) is not 52 characters long */
  KLREPORT_STOP_DUMPLINE6_LENGTH = 21, /* a dump line (dumpline6) is not 66 characters long */
  KLREPORT_STOP_DUMP_ADDRESS = 22,     /* an addressed dump line does not carry the next address */
  KLREPORT_STOP_DUMP_CHECKSUM = 23,    /* a dump line's checksum does not match its bytes */
  KLREPORT_STOP_LOG_POINTER = 24,      /* the log pointer (address 0x020) lies outside 0x100 to 0x7FF */
  KLREPORT_STOP_LOG_RECORD = 25        /* a record of the verified log cannot be decoded */
} klreport_stop;

/* Kinds of clock anomaly. */
typedef enum klreport_anomaly_kind {
  KLREPORT_CLOCK_BACKWARDS = 1, /* a row starts (its end less its interval) before the row before it ended */
  KLREPORT_CLOCK_UNSET = 2      /* a row before any timestamp of the log: its time counts from 1970-01-01 */
} klreport_anomaly_kind;

/* One clock anomaly, at one row of the log. */
typedef struct klreport_anomaly {
  int32_t kind; /* a klreport_anomaly_kind */
  int32_t row;  /* 0-based index of the row among the log's rows (every klreport_row) */
  int64_t time; /* the row's end, UTC seconds since 1970-01-01 */
  /* KLREPORT_CLOCK_BACKWARDS: seconds by which the row's start lies before
   * the end of the row before it; KLREPORT_CLOCK_UNSET: 0 (the true time is
   * unknown). */
  int64_t seconds;
} klreport_anomaly;

/* What a run found. Set `size` to sizeof(klreport_result) before the call;
 * the library fills only the fields that fit in it. */
typedef struct klreport_result {
  uint32_t size;
  int32_t code;     /* a klreport_code */
  int32_t rows;     /* data rows with a dose rate */
  int32_t interval; /* logging interval last announced, in seconds (0: logging stopped); a CSV run does
                       not follow the interval and leaves 0 */
  /* 1-based transcript line the analysis was reading when it stopped: the
   * line it could not read on; for a log record it could not decode, the
   * dump line holding the record's first byte; for "end of dump reached" the
   * last line, after which the transcript ended (0 for an empty transcript);
   * for an overflow, the line that overflowed (KLREPORT_MAX_LINES + 1 for
   * too many lines). 0 when it did not stop. */
  uint32_t line;
  int32_t cut; /* 1 when the report reached KLREPORT_MAX_REPORT_CHARS and was cut */
  /* The analyser's message in full, without "Error: " and the line end (the
   * report's error line keeps only its first 127 characters); for an
   * overflow the overflow message without its line end; "" after a complete
   * run; for KLREPORT_BUSY and KLREPORT_BAD_ARGUMENT a short reason. */
  char message[KLREPORT_MESSAGE_CAPACITY];
  /* 1 when a KLREPORT_SALVAGE run salvaged the log: a dump line failed (the
   * one at `line`, with `message`) and the log was decoded up to the last
   * line before it that verified; else 0. */
  int32_t salvaged;
  /* Data rows decoded from the salvaged log, with or without a dose rate
   * ("salvaged N rows from the log before this line"); 0 when not salvaged. */
  int32_t salvaged_rows;
  /* A klreport_stop: where the analysis stopped, so that a caller can tell
   * "not a transcript" from a garbled dump without reading the message;
   * KLREPORT_STOP_NONE after a complete run and after a refused one
   * (KLREPORT_BUSY, KLREPORT_BAD_ARGUMENT). */
  int32_t stop;
  /* When `cut`: the 1-based transcript line of the first item whose text the
   * report lacks (for a log record the dump line holding its first byte);
   * else 0. */
  uint32_t cut_line;
  /* Clock anomalies of the log. They are not errors: the log decodes whole.
   * The count of rows of each kind, and the first of them (kind 0 when
   * there is none). */
  int32_t clock_backwards;
  int32_t clock_unset;
  klreport_anomaly first_clock_backwards;
  klreport_anomaly first_clock_unset;
  /* The log's rows (every klreport_row, with or without a dose rate) and the
   * end times of the first and the last of them (0 when there is none). */
  int32_t log_rows;
  int64_t first_time;
  int64_t last_time;
  /* The serial number as the text report shows it ("" when the run did not
   * reach it). */
  char serial[KLREPORT_SERIAL_CAPACITY];
} klreport_result;

/* Receives report text: `length` bytes at `text` (also NUL-terminated). A CSV
 * or text report comes as the report (in one call, or in chunks with
 * KLREPORT_CHUNKED), then, after an analysis error, its error line. */
typedef void (*klreport_sink)(void* user, const char* text, size_t length);

/* Options of a run, or-ed into its `flags`.
 *
 * KLREPORT_SALVAGE: a readout garbled in its log dump still gives the log up
 * to the garbled line. When a dump line fails (a checksum error, a line of
 * the wrong length, a wrong address or protocol pointer of the old addressed
 * dump, or the transcript ending inside the dump; a character that is no
 * hexadecimal digit shows as one of these, except in a data byte of the old
 * dump, which nothing verifies), the log is decoded as if
 * it ended after the last line that verified: the last byte of a line with a
 * good checksum, or, in the old addressed dump, which has no checksum, of a
 * line with the right address and length. No byte of the failed line or of
 * any later one is decoded. A record that runs on into the failed line ends
 * the log, as the end of a log would. The report holds the rows decoded and
 * ends, as after any error, in the error line of the failed dump line; the
 * code stays KLREPORT_ANALYSIS_ERROR and result->salvaged is 1. Should a
 * record of the verified lines fail on its own first, its error ends the
 * report as without the option. Failures before the dump (version line,
 * sections, calibration data, the header of the dump and the old dump's
 * blank line after it) are not salvaged. */
#define KLREPORT_SALVAGE 1u

/* KLREPORT_ROW_SIGMA, for klreport_read only: fill each row's usv_h_sigma.
 * It costs a few nanoseconds a row, which a reader that wants only the rates
 * need not pay. */
#define KLREPORT_ROW_SIGMA 2u

/* KLREPORT_CHUNKED, for klreport_report: a CSV, text or pre-check report
 * comes to the sink in chunks of at most KLREPORT_REPORT_CHUNK_CHARS bytes,
 * each handed over as soon as it is full, instead of in one call at the end.
 * The chunks are parts of one report: a chunk may end inside a line, and no
 * chunk is empty. Joined, they are byte for byte the report a run without the
 * flag delivers, cut after the same character (KLREPORT_MAX_REPORT_CHARS), with
 * the same result; the error line and the overflow messages come as without
 * it. The run then writes only the first 64 KiB of its report buffer,
 * instead of as much of its 4 MiB as the report fills: a caller that writes
 * each chunk out as it comes (to a file, a pipe) saves the memory traffic
 * and the page faults of a large report. The formats made from the records
 * come in chunks anyway and are the same with the flag. As a chunk comes
 * while the run goes on, a run the sink starts in the same state is refused
 * with KLREPORT_BUSY. */
#define KLREPORT_CHUNKED 4u

/* Runs one report of `format` over `length` bytes of `transcript` and hands
 * its text to `sink` (null: the text is not wanted). `flags` is 0 or
 * KLREPORT_SALVAGE and KLREPORT_CHUNKED or-ed (any other bit is
 * KLREPORT_BAD_ARGUMENT). `result` may be
 * null. Returns the klreport_code, also stored in result->code. */
KLREPORT_API int32_t klreport_report(const char* transcript, size_t length, int32_t format, uint32_t flags,
                                     klreport_sink sink, void* user, klreport_result* result);

/* The fields of the device information, in the order a text report lists
 * them. */
typedef enum klreport_device_field {
  KLREPORT_ANALYSER = 0,    /* the analyser's identification, the first line of a text report */
  KLREPORT_DUMP_INFO = 1,   /* the version line as the detector sent it */
  KLREPORT_FIRMWARE = 2,    /* firmware version */
  KLREPORT_FW_TUBE = 3,     /* tube the firmware is built for */
  KLREPORT_DEVICE_TYPE = 4, /* "Akku", "Batt", ... */
  KLREPORT_FLAGS = 5,
  KLREPORT_SERIAL = 6,
  KLREPORT_DUMP_DATE = 7,
  KLREPORT_DUMP_TIME = 8,
  KLREPORT_HW_INFO = 9,   /* CPU and hardware revision */
  KLREPORT_STATUS = 10,   /* battery and temperature status */
  KLREPORT_CAL_TUBE = 11, /* tube of the calibration in use */
  KLREPORT_DEVICE_FIELDS = 12
} klreport_device_field;

/* Kinds of bad data: a value the analysis does not accept but carries on
 * without. It comes directly before the item it concerns. */
typedef enum klreport_bad_data {
  KLREPORT_BAD_SERIAL = 1,      /* serial number below 6240 or above 150000; reported as sent */
  KLREPORT_BAD_TIME = 2,        /* time of day of a log timestamp out of range; 01:23:44 stands in */
  KLREPORT_BAD_DATE = 3,        /* date of a log timestamp out of range; 26 April 1986 stands in */
  KLREPORT_BAD_TUBE = 4,        /* tube letter of the version line unknown; the tube is "unknown" */
  KLREPORT_BAD_TYPE = 5,        /* device-type letter unknown; the type is "unknown" */
  KLREPORT_BAD_FLAGS = 6,       /* flags of the version line one character long; the flags are "unknown" */
  KLREPORT_BAD_FLAGS_BYTE1 = 7, /* first flag byte of an old dump neither 0x5A, 0xFF nor 0xA5; flag clear */
  KLREPORT_BAD_FLAGS_BYTE2 = 8  /* second flag byte likewise */
} klreport_bad_data;

/* One logging interval of the log. */
typedef struct klreport_row {
  int64_t time;      /* end of the interval, UTC seconds since 1970-01-01 */
  uint64_t pulses;   /* pulses counted in the interval */
  uint32_t interval; /* length of the interval in seconds */
  int32_t has_rate;  /* 0 where the report prints "NaN": no dose rate could be derived */
  float usv_h;       /* the dose rate in uSv/h the report prints ("%f"); -1 without one */
  uint8_t cds;       /* calibration set in force: 0 the first, 1 the second */
  /* One standard deviation of usv_h from the Poisson spread of the pulses,
   * sqrt(N), carried through the conversion that gave the rate; a row of 0
   * pulses has that of 1 pulse. -1 without a rate, and in a klreport_read
   * without KLREPORT_ROW_SIGMA. */
  float usv_h_sigma;
} klreport_row;

/* The record interface: one callback per kind of item, called in the order
 * the items occur in the log. Set `size` to sizeof(klreport_records); a null
 * callback means "not interested". Texts are NUL-terminated and also given
 * with their length; they are never cut and are valid only during the call. */
typedef struct klreport_records {
  uint32_t size;
  void (*device)(void* user, int32_t field, const char* text, size_t length);
  /* `kind` a klreport_bad_data. `value` is not the value that was met but a
   * fixed mark of where: 1 for KLREPORT_BAD_TIME and KLREPORT_BAD_DATE (a
   * timestamp of the log), 0 for every other kind (the device information). */
  void (*bad_data)(void* user, int32_t kind, uint8_t value);
  void (*valid_bytes)(void* user, uint16_t count);
  void (*row)(void* user, const klreport_row* row);
  void (*interval_changed)(void* user, uint32_t seconds); /* 0: logging was stopped */
  void (*new_timestamp)(void* user, int64_t time);
  /* An interval out of the interval table: it began at `time`; the reports
   * show its end, time + seconds. */
  void (*oob_interval)(void* user, int64_t time, uint32_t seconds);
  void (*dose_rate_overflow)(void* user);
  void (*dose_alarm)(void* user);
  void (*dose_rate_alarm)(void* user);
  void (*cds_changed)(void* user, uint8_t cds);
  /* A clock anomaly; it comes directly before the row it concerns. */
  void (*anomaly)(void* user, const klreport_anomaly* anomaly);
} klreport_records;

/* Decodes `length` bytes of `transcript` and hands every item to `records`.
 * No report is made, so nothing is cut and nothing is allocated. `flags` is 0
 * or KLREPORT_SALVAGE and KLREPORT_ROW_SIGMA or-ed (KLREPORT_CHUNKED, which
 * concerns a report, is KLREPORT_BAD_ARGUMENT here). `result` may be null; its `rows` and `interval` are
 * counted as in a pre-check. */
KLREPORT_API int32_t klreport_read(const char* transcript, size_t length, uint32_t flags,
                                   const klreport_records* records, void* user, klreport_result* result);

/* Kinds of klreport_item: every item of the record interface but the rows
 * and the clock anomalies, each named after its callback. */
typedef enum klreport_item_kind {
  KLREPORT_ITEM_DEVICE = 1,
  KLREPORT_ITEM_BAD_DATA = 2,
  KLREPORT_ITEM_VALID_BYTES = 3,
  KLREPORT_ITEM_INTERVAL_CHANGED = 4,
  KLREPORT_ITEM_NEW_TIMESTAMP = 5,
  KLREPORT_ITEM_OOB_INTERVAL = 6,
  KLREPORT_ITEM_DOSE_RATE_OVERFLOW = 7,
  KLREPORT_ITEM_DOSE_ALARM = 8,
  KLREPORT_ITEM_DOSE_RATE_ALARM = 9,
  KLREPORT_ITEM_CDS_CHANGED = 10
} klreport_item_kind;

/* One item of the log stored in bulk (klreport_columns.items): the
 * arguments its callback would have been given. */
typedef struct klreport_item {
  int32_t kind; /* a klreport_item_kind */
  uint32_t row; /* the log's rows before it: the index of the row after it */
  int64_t time; /* NEW_TIMESTAMP and OOB_INTERVAL: the callback's `time`; else 0 */
  /* DEVICE: the klreport_device_field; BAD_DATA: its `value`; VALID_BYTES:
   * the count; INTERVAL_CHANGED and OOB_INTERVAL: the seconds; CDS_CHANGED:
   * the set; else 0. */
  uint32_t value;
  int32_t detail; /* BAD_DATA: the klreport_bad_data kind; else 0 */
  /* DEVICE: its text is `length` bytes at klreport_columns.texts + `text`,
   * NUL-terminated there; else both 0. */
  uint32_t text;
  uint32_t length;
} klreport_item;

/* The log's rows as columns, for callers that want them in bulk (a data
 * frame, an array language): arrays the caller provides, each with room for
 * `capacity` rows, filled in the order of the log. A null array is a column
 * not wanted. Set `size` to sizeof(klreport_columns).
 *
 * The other items may come in bulk too, into `items`, `anomalies` and
 * `texts`: a run given all three and no callbacks calls back into the
 * caller for nothing (a caller whose callbacks take a lock, such as an
 * interpreter's, then holds it for nothing per item). Each of these arrays
 * has its capacity and its count, as the rows have: the count is what the
 * log has; where it exceeds the capacity, only what fit was stored (the
 * first items, the first anomalies, the texts that fit whole): run again
 * with arrays of the counts. A null array is not wanted: its items are
 * neither stored nor counted (count 0). The counts are set when the run
 * returns. */
typedef struct klreport_columns {
  uint32_t size;
  uint32_t capacity; /* rows each array has room for */
  /* Set by the run: the rows so far while it runs (a callback sees how many
   * rows came before its item), then the log's rows (every klreport_row).
   * When it exceeds `capacity`, only the first `capacity` rows were stored:
   * run again with arrays of `count` rows. */
  uint32_t count;
  int64_t* time;            /* end of the interval, UTC seconds since 1970-01-01 */
  uint64_t* pulses;         /* pulses counted in the interval */
  uint32_t* interval;       /* length of the interval in seconds */
  double* usv_h;            /* the dose rate as the JSON Lines give it (the shortest decimal that reads back to
                               the klreport_row's float, read as a double); NaN where the reports print "NaN" */
  uint8_t* calibration_set; /* in force: 0 the first, 1 the second */
  /* Every item of klreport_item_kind, in the order of the log. */
  uint32_t item_capacity;
  uint32_t item_count;
  klreport_item* items;
  /* The clock anomalies, in the order of the log. */
  uint32_t anomaly_capacity;
  uint32_t anomaly_count;
  klreport_anomaly* anomalies;
  /* The texts of the DEVICE items, one after the other, each ended by a NUL;
   * the count is their bytes, the NULs included. A DEVICE item is stored
   * (while there is room for items) also when its text is not. */
  uint32_t text_capacity;
  uint32_t text_count;
  char* texts;
} klreport_columns;

/* klreport_read with the rows stored into `columns` instead of handed out one
 * by one: `records` (may be null) receives every other item, and a row
 * callback in it is called as well. Items stored into the item, anomaly and
 * text arrays likewise still reach their callbacks in `records`, if it has
 * them. Nothing is allocated. A null `columns` or one whose size is 0 is
 * KLREPORT_BAD_ARGUMENT; other arguments and the result as for
 * klreport_read. */
KLREPORT_API int32_t klreport_read_columns(const char* transcript, size_t length, uint32_t flags,
                                           klreport_columns* columns, const klreport_records* records, void* user,
                                           klreport_result* result);

/* A log from elsewhere than one transcript, for the formats made from the
 * records: the history's timeline of a device, merged from its readouts.
 * `run` hands every item of the log to `records`, in the order of the log,
 * with `records_user` as each callback's user, and fills `result` (may be
 * null; its code, line, message, salvaged, salvaged_rows and stop) with how
 * the log ended. A format calls it once for each pass it makes over the
 * log, and each call must hand the same items. */
typedef void (*klreport_record_run)(void* context, const klreport_records* records, void* records_user,
                                    klreport_result* result);

/* Set `size` to sizeof(klreport_record_source). */
typedef struct klreport_record_source {
  uint32_t size;
  klreport_record_run run;
  void* context;
  /* 1: a log merged from readouts (0: a log of its own, and the fields up
   * to plot_means are not read). What it adds: the readouts it was made
   * from (0 for a span that none meets), their names as one 8-bit text like
   * the device texts (`readout_names_length` bytes, "a1b2c3d4e5f6,
   * 0f9e8d7c6b5a"), and the end times of the rows its readouts disagree on,
   * ascending: the summary names the readouts and counts the conflicts, the
   * plot's subtitle counts both, and the page notes them and marks those
   * rows. */
  int32_t merged;
  uint32_t readouts;
  const char* readout_names;
  size_t readout_names_length;
  const int64_t* conflicts;
  uint32_t conflict_count;
  /* The means the page's plot opens on: 0 the rows' rates, 1 hourly, 2
   * daily, 3 monthly (daily where the log has too many hours to embed). */
  int32_t plot_means;
} klreport_record_source;

/* One report of `format` (KLREPORT_SUMMARY, KLREPORT_SVG or KLREPORT_HTML)
 * made from the records of `source` instead of a transcript's, into `sink`,
 * in the calling thread's state. Returns the code the source's run gave, also
 * stored in result->code with the rest it gave; KLREPORT_BAD_ARGUMENT for a
 * null source or run, a source size that does not reach past `context`, a
 * result size of 0 or another format; KLREPORT_BUSY as for klreport_report
 * (a call from inside a record callback of a run on the same thread). */
KLREPORT_API int32_t klreport_report_records(const klreport_record_source* source, int32_t format, klreport_sink sink,
                                             void* user, klreport_result* result);

/* The command's hint for a run that stopped: what the stop means in the
 * detector's terms and what to do about it (for a dump line garbled in
 * transfer: "dump line 12 was garbled in transfer: its checksum does not
 * match its bytes; read the log out again"). Writes it NUL-terminated into
 * `buffer` (`size` bytes, cut to fit; nothing when `size` is 0) and returns
 * its length uncut; 0 where there is no hint (a complete run, an overflow,
 * an empty transcript or one that is none). Reads `result`'s stop, line and
 * message. */
KLREPORT_API size_t klreport_hint(const klreport_result* result, char* buffer, size_t size);

/* The state of a run, for callers that manage memory themselves: made once,
 * used for any number of runs, one at a time, and freed by the caller. */
typedef struct klreport_state klreport_state;

/* A new state, or null when its memory cannot be allocated. */
KLREPORT_API klreport_state* klreport_state_new(void);
/* Frees a state made by klreport_state_new (null: nothing). Not while a run
 * is in it. */
KLREPORT_API void klreport_state_free(klreport_state* state);

/* klreport_report and klreport_read in the caller's `state` (not null:
 * KLREPORT_BAD_ARGUMENT) instead of the thread's own. */
KLREPORT_API int32_t klreport_report_in(klreport_state* state, const char* transcript, size_t length, int32_t format,
                                        uint32_t flags, klreport_sink sink, void* user, klreport_result* result);
KLREPORT_API int32_t klreport_read_in(klreport_state* state, const char* transcript, size_t length, uint32_t flags,
                                      const klreport_records* records, void* user, klreport_result* result);

/* The library's version, "MAJOR.MINOR.PATCH". */
KLREPORT_API const char* klreport_version(void);

#ifdef __cplusplus
}
#endif

#endif /* KLREPORT_KLREPORT_C_H */
