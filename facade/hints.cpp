// The command's hints, keyed on where the analysis stopped, for every
// caller of the library: the command prints them after its stop line, the
// Python package gives them with its failures.
#include <klreport/klreport_c.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Hints by where the analysis stopped; %u is the line. The longest, with a
// line of ten digits, fits KLREPORT_HINT_CAPACITY.
struct hint_s {
  std::int32_t stop;  // a klreport_stop
  const char* hint;
};

const hint_s kHints[] = {
    {KLREPORT_STOP_DUMP_CHECKSUM,
     "dump line %u was garbled in transfer: its checksum does not match its bytes; read the log out again"},
    {KLREPORT_STOP_DUMPLINE6_LENGTH,
     "dump line %u is not 66 characters long: it was garbled or cut in transfer; read the log out again"},
    {KLREPORT_STOP_DUMPLINE5_LENGTH,
     "dump line %u is not 52 characters long: it was garbled or cut in transfer; read the log out again"},
    {KLREPORT_STOP_DUMP_ADDRESS,
     "dump line %u does not carry the address after the line before it: a line was lost or garbled in transfer; "
     "read the log out again"},
    {KLREPORT_STOP_LOG_POINTER,
     "the log pointer (address 0x020, dump line %u) lies outside 0x100 to 0x7FF: the line was garbled in transfer; "
     "read the log out again"},
    {KLREPORT_STOP_DUMP_HEADER,
     "the answer to \"b\" begins with the line \"KORVA-LINTE Protokoll\"; line %u is not it"},
    {KLREPORT_STOP_DUMP_BLANK_LINE,
     "the answer to \"b\" of this firmware has an empty line after \"KORVA-LINTE Protokoll\"; line %u is not empty"},
    {KLREPORT_STOP_VERSION_LINE,
     "line %u, the answer to \"v\", is not a whole version line: a field is missing or malformed"},
    {KLREPORT_STOP_CAL_INVALID,
     "the detector marks its calibration as invalid (\"ungueltig\"): no dose rate can be computed from it"},
    {KLREPORT_STOP_CAL_MODE,
     "line %u, the first line of the answer to \"c\", should read \"KORVA-LINTE SoftCal gueltig\""},
    {KLREPORT_STOP_CAL_ADJUST, "item V4 of the calibration header, line %u, the adjust value, is 80 or above FF"},
    {KLREPORT_STOP_CAL_ITEMS, "the calibration header, line %u, announces more than 8 calibration data items"},
    {KLREPORT_STOP_CAL2_ITEMS, "the second calibration header, line %u, announces more than 8 calibration data items"},
    // Where the lines ran out: the answer that is missing or ends early.
    {KLREPORT_STOP_NO_VERSION,
     "there is no version answer: a \"v\" line followed by the detector's version line, or a \"b\" line"},
    {KLREPORT_STOP_NO_HARDWARE,
     "the answer to \"h\" (hardware information) is missing: this firmware gives one after the version"},
    {KLREPORT_STOP_NO_STATUS, "the answer to \"s\" (status) is missing: this firmware gives one after \"h\""},
    {KLREPORT_STOP_NO_CALIBRATION, "the answer to \"c\" (calibration data) is missing or ends early"},
    {KLREPORT_STOP_NO_DUMP, "the answer to \"b\" (the log dump) is missing or ends early; read the log out again"},
};

// snprintf's count as a length (0 for an error it cannot make).
std::size_t written(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// The header item a calibration message names ("V2"), or -1. The analyser
// writes it as the first " V" of its message, before any text of the
// detector's: "parse_cdh: V2 corrupt", "... additional crap in V3: ...".
int header_item(const char* message) {
  const char* v = std::strstr(message, " V");
  if (v == nullptr || v[2] < '0' || v[2] > '9') return -1;
  return v[2] - '0';
}

// The hint for a calibration header item the message names, into `buffer`;
// its length, or 0 for another stop or a message that names no item.
std::size_t calibration_item_hint(const klreport_result& r, char* buffer, std::size_t size) {
  const bool second = r.stop == KLREPORT_STOP_CAL2_HEADER;
  if (!second && r.stop != KLREPORT_STOP_CAL_HEADER) return 0;
  const int item = header_item(r.message);
  if (item < 0) return 0;
  return written(std::snprintf(buffer, size,
                               "item V%d (word %d) of the %scalibration header, line %u, is missing or malformed", item,
                               item + 1, second ? "second " : "", static_cast<unsigned>(r.line)));
}

}  // namespace

extern "C" size_t klreport_hint(const klreport_result* result, char* buffer, size_t size) {
  if (size > 0) buffer[0] = '\0';
  // An older caller's struct that ends before the stop kind has no hint.
  if (result == nullptr || result->size < offsetof(klreport_result, stop) + sizeof result->stop) return 0;
  for (const hint_s& h : kHints) {
    if (h.stop == result->stop)
      return written(std::snprintf(buffer, size, h.hint, static_cast<unsigned>(result->line)));
  }
  return calibration_item_hint(*result, buffer, size);
}
