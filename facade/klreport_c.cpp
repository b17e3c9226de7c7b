// The C interface: argument checks, the state of the run, and the runs of
// runs.h.
#include <klreport/klreport.h>
#include <klreport/klreport_c.h>

#include "analysis/line_table.h"
#include "analysis/primitives.h"
#include "driver/Unmanaged.h"
#include "facade/formats.h"
#include "facade/runs.h"
#include "facade/thread_state.h"
#include "report/output.h"
#include "report/writer_table.h"

// The public limits and codes are the library's own.
static_assert(KLREPORT_MAX_LINES == klreport::kMaxLines, "lines of the line table");
// The internal width and report capacity count the terminating NUL, the public limits do not,
// hence the minus one here and in the next check.
static_assert(KLREPORT_MAX_LINE_CHARS == klreport::kLineWidth - 1, "characters of a row before its terminator");
static_assert(KLREPORT_MAX_REPORT_CHARS == klreport::kReportCapacity - 1, "characters of the report buffer");
static_assert(KLREPORT_REPORT_CHUNK_CHARS == klreport::kReportChunkCapacity, "characters of a report's chunk");
// At least as large is enough here: a longer public buffer still holds each message whole.
static_assert(KLREPORT_MESSAGE_CAPACITY >= klreport::kMessageCapacity, "every analyser message fits uncut");
// report_in and read_in return the run's code untranslated, so the two sets of numbers must agree.
static_assert(KLREPORT_OK == klreport::kRunOk && KLREPORT_ANALYSIS_ERROR == klreport::kRunAnalyserError &&
                  KLREPORT_ROW_OVERFLOW == klreport::kRunRowOverflow &&
                  KLREPORT_COL_OVERFLOW == klreport::kRunColOverflow,
              "result codes of the driver");
namespace {
// The C enumeration and the library's one, compared as the numbers they pass.
constexpr bool same_kind(klreport_bad_data c, klreport::BD_E kind) { return static_cast<std::int32_t>(c) == kind; }
}  // namespace
static_assert(same_kind(KLREPORT_BAD_SERIAL, klreport::BD_SN) && same_kind(KLREPORT_BAD_TIME, klreport::BD_TIME) &&
                  same_kind(KLREPORT_BAD_DATE, klreport::BD_DATE) && same_kind(KLREPORT_BAD_TUBE, klreport::BD_TUBE) &&
                  same_kind(KLREPORT_BAD_TYPE, klreport::BD_TYPE) && same_kind(KLREPORT_BAD_FLAGS, klreport::BD_FF) &&
                  same_kind(KLREPORT_BAD_FLAGS_BYTE1, klreport::BD_FF_BYTE1) &&
                  same_kind(KLREPORT_BAD_FLAGS_BYTE2, klreport::BD_FF_BYTE2),
              "bad-data kinds");
static_assert(UnmanagedWrap::MyKLNativeWrapper::kRefusedRun == KLREPORT_BUSY, "a refused pre-check");

namespace {

// Two steps, because # does not expand its argument: the outer macro first turns
// KLREPORT_VERSION_MAJOR into its number, the inner one quotes it. With 1, 2 and 3 the adjacent
// literals join to "1.2.3"; with one step the text would hold the macro names.
#define KLREPORT_STRINGIFY2(x) #x
#define KLREPORT_STRINGIFY(x) KLREPORT_STRINGIFY2(x)
constexpr char kVersion[] = KLREPORT_STRINGIFY(KLREPORT_VERSION_MAJOR) "." KLREPORT_STRINGIFY(
    KLREPORT_VERSION_MINOR) "." KLREPORT_STRINGIFY(KLREPORT_VERSION_PATCH);

// Why the arguments common to both runs are refused; nullptr when they are
// good.
const char* bad_argument(const char* transcript, std::size_t length, std::uint32_t flags, std::uint32_t known,
                         const klreport_result* result) {
  // A null result is accepted: the caller then has only the returned code.
  if (result != nullptr && result->size == 0) return "result size is 0";
  // Null with length 0 passes as an empty transcript; the runs are given "" in its place.
  if (transcript == nullptr && length != 0) return "null transcript with a nonzero length";
  // Each entry point passes its own set of known flags, so a bit that it does not handle is
  // refused instead of ignored.
  if ((flags & ~known) != 0) return "unknown flags";
  return nullptr;
}

// Stores and returns the same code, so the result and the return value of a refusal cannot differ.
std::int32_t refuse(klreport_result* result, std::int32_t code, const char* reason) {
  klreport::store_refusal(result, code, reason);
  return code;
}

// The common body of klreport_report and klreport_report_in; a null state marks the call that
// brought none. Arguments and format are checked before a state is taken, so a bad call is refused
// as such even when the state is busy.
std::int32_t report_in(klreport_state* state, const char* transcript, std::size_t length, std::int32_t format,
                       std::uint32_t flags, klreport_sink sink, void* user, klreport_result* result) {
  if (const char* reason = bad_argument(transcript, length, flags, KLREPORT_SALVAGE | KLREPORT_CHUNKED, result)) {
    return refuse(result, KLREPORT_BAD_ARGUMENT, reason);
  }
  const klreport::format_s* entry = klreport::find_format(format);
  if (entry == nullptr) return refuse(result, KLREPORT_BAD_ARGUMENT, "unknown format");

  // Must live until the result is stored: the references taken from it below are used up to
  // store_result. Ask refused() before using its states.
  const klreport::state_run run(state);
  if (run.refused()) return refuse(result, KLREPORT_BUSY, run.refusal());
  const bool salvage = (flags & KLREPORT_SALVAGE) != 0;
  klreport::run_state& s = run.state();
  // The formats made from the records come in chunks whatever the flag.
  s.report_sink.chunked = (flags & KLREPORT_CHUNKED) != 0;
  const std::int32_t code = entry->run(s, run.formats(), run.pictures(), transcript != nullptr ? transcript : "",
                                       length, salvage, sink, user);
  // The flag sits in the run state, not in the call, so it is cleared for a later run there that
  // does not set it, such as read_in.
  s.report_sink.chunked = false;
  // The result is filled from what the run left in the state, so this comes after the run and
  // before anything else uses the state.
  klreport::store_result(s, result, code);
  return code;
}

// The counterpart of report_in for the callbacks: the same order of checks, state, run and result,
// but with the row sigma flag in place of the chunked one and no format to look up.
std::int32_t read_in(klreport_state* state, const char* transcript, std::size_t length, std::uint32_t flags,
                     const klreport_records* records, void* user, klreport_result* result) {
  if (const char* reason = bad_argument(transcript, length, flags, KLREPORT_SALVAGE | KLREPORT_ROW_SIGMA, result)) {
    return refuse(result, KLREPORT_BAD_ARGUMENT, reason);
  }
  // Null records are let through to read_records; a struct that is given must state its size.
  if (records != nullptr && records->size == 0) return refuse(result, KLREPORT_BAD_ARGUMENT, "records size is 0");

  const klreport::state_run run(state);
  if (run.refused()) return refuse(result, KLREPORT_BUSY, run.refusal());
  const bool salvage = (flags & KLREPORT_SALVAGE) != 0;
  klreport::run_state& s = run.state();
  const std::int32_t code = klreport::read_records(s, transcript != nullptr ? transcript : "", length, salvage,
                                                   (flags & KLREPORT_ROW_SIGMA) != 0, records, user);
  klreport::store_result(s, result, code);
  return code;
}

}  // namespace

extern "C" {

int32_t klreport_report(const char* transcript, size_t length, int32_t format, uint32_t flags, klreport_sink sink,
                        void* user, klreport_result* result) {
  return report_in(nullptr, transcript, length, format, flags, sink, user, result);
}

// klreport_read_columns also comes through here, with its forwarders as the records and its own
// run as the user pointer.
int32_t klreport_read(const char* transcript, size_t length, uint32_t flags, const klreport_records* records,
                      void* user, klreport_result* result) {
  return read_in(nullptr, transcript, length, flags, records, user, result);
}

// The caller owns the state, may use it for one run after another, and gives it back through
// klreport_state_free.
klreport_state* klreport_state_new(void) { return klreport::new_state(); }

void klreport_state_free(klreport_state* state) { klreport::delete_state(state); }

int32_t klreport_report_in(klreport_state* state, const char* transcript, size_t length, int32_t format, uint32_t flags,
                           klreport_sink sink, void* user, klreport_result* result) {
  // Null has to be stopped here, since report_in would take it for a call without a state of the
  // caller's; klreport_read_in does the same.
  if (state == nullptr) return refuse(result, KLREPORT_BAD_ARGUMENT, "null state");
  return report_in(state, transcript, length, format, flags, sink, user, result);
}

int32_t klreport_read_in(klreport_state* state, const char* transcript, size_t length, uint32_t flags,
                         const klreport_records* records, void* user, klreport_result* result) {
  if (state == nullptr) return refuse(result, KLREPORT_BAD_ARGUMENT, "null state");
  return read_in(state, transcript, length, flags, records, user, result);
}

// The text has static storage: it stays valid for the life of the library and the caller must not
// free it.
const char* klreport_version(void) { return kVersion; }

}  // extern "C"
