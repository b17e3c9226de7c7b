// klreport: reports from the readout transcript of a hand-held Geiger-Mueller
// counter.
//
// A host program records what it sends to the detector over the serial line
// ("v" version, "h" hardware information, "s" status, "c" calibration data,
// "b" log dump) and every line the detector answers, into one text. Hand that
// text to MyKLNativeWrapper and get back
//
//   - a CSV report: the header
//       date;time;puls;interval[s];dH/dt[uSv/h];comment
//     then one row per logging interval (end date and time, pulses, interval
//     in seconds, dose rate in uSv/h) and one row per event;
//   - a formatted-text report: labelled device-information lines, then one
//     readable line per log entry and per change of the logging interval;
//   - a pre-check: the number of data rows with a dose rate and the last
//     logging interval announced.
//
// Every report line ends in CR LF. When the analysis stops early, the report
// written so far is kept and a last line "Error: <message>" says why.
//
//   #include <klreport/klreport.h>
//
//   UnmanagedWrap::MyKLNativeWrapper reader;
//   std::string csv = reader.ParseReport(transcript, false);
//   std::string text = reader.ParseReport(transcript, true);
//   if (reader.PreCheckReport(transcript) == 0) use(reader.GetRowCount(), reader.GetInterval());
//
// Limits of the transcript: at most 2485 LF-terminated lines of at most 122
// characters each (CRs are dropped and not counted). A longer transcript (any
// character after the 2485th LF, even a lone CR) gives only
// "ERROR: Input buffer Row overflow", a longer line only
// "ERROR: Input buffer Col overflow". A last line without LF is not analysed,
// but it is measured all the same: it may hold 123 characters, a 124th gives
// the column overflow. The text is read as 8-bit bytes up to its first NUL
// byte: bytes after an embedded NUL are not seen. A report is cut silently
// after 4194175 characters.
//
// Threads: each run works in the calling thread's state (klreport_c.h,
// "Threads"), but every instance shares MyStrBuffer, so the facade's calls
// take turns over it: a ParseReport or PreCheckReport holds the buffer's own
// lock from the clearing of the buffer through the run to the copy of its
// text, and the constructor, which empties it, takes the same lock. A
// ParseReport or PreCheckReport started while another thread runs one waits
// for its turn; runs of the C interface do not wait for the facade, nor the
// facade for them. A run started on a thread that is running one already,
// from inside a callback of the C interface, is refused and changes nothing:
// ParseReport returns "" (a report is never empty) and PreCheckReport
// returns 4. Nothing is allocated per log entry; the only heap use is the
// returned report text (and the thread's state, once per thread).
#pragma once

#include <cstdint>
#include <string>

#include "klreport/export.h"

namespace UnmanagedWrap {

class KLREPORT_API MyKLNativeWrapper {
 public:
  // Sets initVal to 20.0 and empties the class-wide MyStrBuffer (also for
  // every other instance).
  MyKLNativeWrapper();

  // The whole report of `rawDataString`: the formatted-text report when
  // AsFormatedText is true, else the CSV report. Resets checkedRowCount and
  // checkedInterval to 0.
  std::string ParseReport(const std::string& rawDataString, bool AsFormatedText);

  // Runs the formatted-text analysis for its counts only. Returns
  //   0  the whole log was decoded,
  //   1  the analysis stopped with an error line,
  //   2  too many lines (more than 2485),
  //   3  a line too long (more than 122 characters before its LF),
  //   4  refused: called from inside a callback of a running run (kRefusedRun).
  // Afterwards GetRowCount() and GetInterval() hold the counts (0 after 2, 3);
  // the text of the run stays readable in MyStrBuffer.
  std::int32_t PreCheckReport(const std::string& rawDataString);

  // Data rows with a dose rate found by the last PreCheckReport of this instance.
  std::int32_t GetRowCount();
  // Logging interval in seconds last announced in that run (0: logging stopped).
  std::int32_t GetInterval();

  // a + 1 in 32-bit two's complement: 2147483647 gives -2147483648.
  //
  // AddOne and initVal belong to the interface that hosts have always been
  // written against, and stay exactly as they were so that those hosts build
  // and behave the same: AddOne is the smallest call into the library and
  // back, with which a host checks that it reaches the library and that
  // 32-bit integers cross unchanged; initVal is set to 20.0 by the
  // constructor and read by nothing in the library.
  std::int32_t AddOne(std::int32_t a);

  double initVal;
  std::int32_t checkedRowCount;
  std::int32_t checkedInterval;

  // Everything delivered during the most recent run, shared by all instances.
  // The lock does not cover reading it: with runs on other threads, use what
  // ParseReport returns instead.
  static std::string MyStrBuffer;

  // What PreCheckReport returns for a run it refused (KLREPORT_BUSY).
  static constexpr std::int32_t kRefusedRun = 4;
};

// The delivery function of the facade: appends cRowText to MyStrBuffer and
// returns 0.
KLREPORT_API std::int32_t RowCallback(const char* cRowText);

}  // namespace UnmanagedWrap
