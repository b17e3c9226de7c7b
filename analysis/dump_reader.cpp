// The answer to "b": the header "KORVA-LINTE Protokoll" and a hexadecimal dump
// of the detector's log memory, verified line by line and loaded into P.
//
// Firmware before 6.0055 dumps its whole 2 KiB memory in addressed lines of
// 16 bytes ("dumpline5"): a configuration area at 0x000-0x0FF, then the log
// from 0x100 up to the protocol pointer. Later firmware dumps the log alone in
// lines of 32 bytes with a checksum ("dumpline6").
#include <cstdlib>
#include <cstring>

#include "analysis/firmware.h"
#include "analysis/klprotparse.h"
#include "analysis/primitives.h"

namespace klreport {

namespace {

// A dumpline5 line: the 4-digit address, then each byte as ':' or a blank
// and two digits.
constexpr std::size_t kDumpline5Bytes = 16;
constexpr std::size_t kDumpline5Length = 4 + 3 * kDumpline5Bytes;
// A dumpline6 line: 32 bytes of 2 digits, then their checksum.
constexpr std::size_t kDumpline6Bytes = 32;
constexpr std::size_t kChecksumColumn = 2 * kDumpline6Bytes;
constexpr std::size_t kDumpline6Length = kChecksumColumn + 2;
constexpr std::uint8_t kFlagSet = 0x5A;

// hconv(digits, 2) in 8 bits, without its call for the common pair of two
// hexadecimal digits.
std::uint8_t dump_byte(const char* digits) {
  std::uint32_t value = 0;
  if (!hex_pair(digits, &value)) value = hconv(digits, 2);
  return static_cast<std::uint8_t>(value);
}

// dumpline5 data byte k sits at columns 5+3k and 6+3k.
std::uint8_t byte5(const char* line, std::size_t k) { return dump_byte(line + 5 + 3 * k); }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// A dumpline6 line is read eight digits at a time, in a 64-bit word whose
// lowest byte is the first digit, as memory holds it: no table, no branch.
constexpr std::uint64_t kBytes = 0x0101010101010101U;  // 0x01 in every byte

// The high bit of every byte of x (each byte below 0x80) from lo to hi.
constexpr std::uint64_t bytes_within(std::uint64_t x, unsigned lo, unsigned hi) {
  return (x + kBytes * (0x80 - lo)) & ~(x + kBytes * (0x7F - hi)) & kBytes * 0x80;
}

// The eight digits at s as four bytes at write (s[0..1] the first), and
// those bytes in the low halves of four 16-bit lanes at *lanes. False when
// any character is no hexadecimal digit: then nothing of it counts.
bool hex_word(const char* s, std::uint8_t* write, std::uint64_t* lanes) {
  std::uint64_t w = 0;
  std::memcpy(&w, s, sizeof w);
  const std::uint64_t seven = w & kBytes * 0x7F;
  // 0-9 as they are, A-F and a-f alike with the lower-case bit set.
  const std::uint64_t digits = bytes_within(seven, '0', '9') | bytes_within(seven | kBytes * 0x20, 'a', 'f');
  const bool all = (digits & ~w) == kBytes * 0x80;  // and no byte of 0x80 or above
  // A digit's value: its low nibble, plus 9 for a letter (bit 6 set).
  const std::uint64_t nibbles = (w & kBytes * 0x0F) + (w >> 6 & kBytes) * 9;
  std::uint64_t x = (nibbles << 4 | nibbles >> 8) & 0x00FF00FF00FF00FFU;  // byte k in lane k
  *lanes = x;
  x = (x | x >> 8) & 0x0000FFFF0000FFFFU;
  x = (x | x >> 16) & 0xFFFFFFFFU;
  const auto four = static_cast<std::uint32_t>(x);
  std::memcpy(write, &four, sizeof four);
  return all;
}
#endif

// The data bytes of a dumpline6 line into `write`; returns their sum. A
// line of hexadecimal digits only is decoded word by word; one with any other
// character goes pair by pair through dump_byte.
std::uint8_t load_line6(const char* line, std::uint8_t* write) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  bool all = true;
  std::uint64_t sums = 0;  // lanes of 16 bits, each the sum of eight bytes at most
  for (std::size_t k = 0; k < kDumpline6Bytes / 4; ++k) {
    std::uint64_t lanes = 0;
    all &= hex_word(line + 8 * k, write + 4 * k, &lanes);
    sums += lanes;
  }
  // The four lanes added up in the highest one.
  if (all) return static_cast<std::uint8_t>((sums * 0x0001000100010001U) >> 48);
#endif
  unsigned sum = 0;
  for (std::size_t k = 0; k < kDumpline6Bytes; ++k) {
    write[k] = dump_byte(line + 2 * k);
    sum += write[k];
  }
  return static_cast<std::uint8_t>(sum);
}

bool flag_clear(std::uint8_t b) { return b == 0xFF || b == 0xA5; }

// The failure a salvaged dump ended with. A copy: the record walk formats its
// own messages into the buffer the failure was formatted in.

// A dump line failed with `m` after `verified` log bytes, all of earlier
// lines. A salvaging run takes those bytes as the log, as if the valid-byte
// count ended there, and keeps the failure to end the analysis with; any
// other run ends here.
const char* dump_line_failed(analysis_s& a, const char* m, std::size_t verified) {
  if (!a.st->bSalvage) return m;
  const std::size_t n = strnlen(m, kMessageCapacity - 1);
  char* const failure = a.st->analysis.salvaged_failure;
  std::memcpy(failure, m, n);
  failure[n] = '\0';
  a.dump_failure = failure;
  a.dump_failure_kind = analysis_stop_kind(*a.st);
  a.valid_bytes = static_cast<std::uint16_t>(verified);
  return nullptr;
}

// Serial number: bytes 0x002, 0x001, 0x000 as written, six BCD digits.
void report_serial(run_state& s, const of_s* ofs, const char* line) {
  char sn[7];
  c99_snprintf(sn, sizeof sn, "%.2s%.2s%.2s", line + 11, line + 8, line + 5);
  process_sn(s, ofs, sn);
}

// Line 0x020: protocol pointer (little-endian) and the two device flags.
const char* read_pointer_line(run_state& s, const of_s* ofs, const char* line, std::uint16_t* pointer) {
  *pointer = static_cast<std::uint16_t>(byte5(line, 0) | byte5(line, 1) << 8);
  if (static_cast<std::uint16_t>(*pointer - kLogStart) > kMemoryEnd - kLogStart - 1) {
    return shit(s, "parse_prot: invalid protocol pointer: 0x%x", static_cast<unsigned>(*pointer));
  }
  char flags[3] = "0";
  const std::uint8_t first = byte5(line, 6);
  const std::uint8_t second = byte5(line, 7);
  if (first == kFlagSet) {
    flags[0] = static_cast<char>(flags[0] | 1);
  } else if (!flag_clear(first)) {
    ofs->out_bad_data(s, BD_FF_BYTE1, 0);
  }
  if (second == kFlagSet) {
    flags[0] = static_cast<char>(flags[0] | 2);
  } else if (!flag_clear(second)) {
    ofs->out_bad_data(s, BD_FF_BYTE2, 0);
  }
  ofs->out_dev_ff(s, flags);
  return nullptr;
}

const char* read_dumpline5(analysis_s& a) {
  char* line = nullptr;
  if (const char* m = fetch_line(a, &line)) return m;
  if (line[0] != '\0') return stopped(*a.st, KLREPORT_STOP_DUMP_BLANK_LINE, "parse_prot: missing blank line");
  a.dump_row = a.line;

  std::uint16_t expected = 0;
  std::uint16_t limit = kMemoryEnd;
  std::uint16_t pointer = kLogStart;
  std::uint8_t* write = a.st->P;
  do {
    const auto verified = static_cast<std::size_t>(write - a.st->P);
    if (const char* m = fetch_line(a, &line)) return dump_line_failed(a, m, verified);
    if (std::strlen(line) != kDumpline5Length) {
      return dump_line_failed(
          a,
          stopped(*a.st, KLREPORT_STOP_DUMPLINE5_LENGTH, shit(*a.st, "parse_prot: dumpline5: improper len: %s", line)),
          verified);
    }
    if (std::strtoull(line, nullptr, 16) != expected) {
      const char* m = shit(*a.st, "parse_prot: inconsistent address at 0x%x", static_cast<unsigned>(expected));
      return dump_line_failed(a, stopped(*a.st, KLREPORT_STOP_DUMP_ADDRESS, m), verified);
    }
    if (expected == 0x000) {
      report_serial(*a.st, a.ofs, line);
    } else if (expected == 0x020) {
      if (const char* m = read_pointer_line(*a.st, a.ofs, line, &pointer)) {
        return dump_line_failed(a, stopped(*a.st, KLREPORT_STOP_LOG_POINTER, m), verified);
      }
      limit = pointer;
    } else if (expected >= kLogStart) {
      for (std::size_t k = 0; k < kDumpline5Bytes; ++k) *write++ = byte5(line, k);
    }
    expected = static_cast<std::uint16_t>(expected + kDumpline5Bytes);
  } while (expected < limit);
  a.valid_bytes = static_cast<std::uint16_t>(pointer - kLogStart);
  return nullptr;
}

const char* read_dumpline6(analysis_s& a) {
  const std::uint16_t total = a.valid_bytes;
  std::uint32_t counted = 0;
  std::uint8_t* write = a.st->P;
  a.dump_row = a.line;
  while (counted < total) {
    char* line = nullptr;
    if (const char* m = fetch_line(a, &line)) return dump_line_failed(a, m, counted);
    if (std::strlen(line) != kDumpline6Length) {
      return dump_line_failed(
          a,
          stopped(*a.st, KLREPORT_STOP_DUMPLINE6_LENGTH, shit(*a.st, "parse_prot: dumpline6: improper len: %s", line)),
          counted);
    }
    const std::uint8_t sum = load_line6(line, write);
    std::uint32_t stored = 0;
    if (!hex_pair(line + kChecksumColumn, &stored)) stored = hconv(line + kChecksumColumn, 2);
    if (stored != sum) {
      const char* m = shit(*a.st, "parse_prot: checksum error: %02x vs. %02x", static_cast<unsigned>(sum), stored);
      return dump_line_failed(a, stopped(*a.st, KLREPORT_STOP_DUMP_CHECKSUM, m), counted);
    }
    counted += kDumpline6Bytes;
    write += kDumpline6Bytes;
  }
  return nullptr;
}

// The end of a salvaged log: the failed dump line, which a record cut off by
// it also meets, unless a record of the verified bytes failed on its own.
const char* end_salvage(analysis_s& a, const char* walk) {
  a.st->bSalvaged = true;
  a.st->nSalvagedRows = a.rows;
  if (walk != nullptr && !a.walk_ran_out) return walk;
  a.walk_failed = false;  // the analysis stopped at the failed line, not at a record
  return stopped(*a.st, a.dump_failure_kind, a.dump_failure);
}

}  // namespace

std::uint32_t dump_line_of(const analysis_s& a, std::uint32_t index) {
  // dumpline5 lines hold 16 bytes from address 0x000, the log from 0x100 on;
  // dumpline6 lines hold 32 bytes of the log each.
  const std::uint32_t line = a.fw < fw::kDumpline6 ? (kLogStart + index) / kDumpline5Bytes : index / kDumpline6Bytes;
  return a.dump_row + 1U + line;
}

const char* parse_prot(analysis_s& a) {
  if (const char* m = search_command(a, 'b')) return m;
  char* header = nullptr;
  if (const char* m = fetch_line(a, &header)) return m;
  if (std::strcmp(header, "KORVA-LINTE Protokoll") != 0)
    return stopped(*a.st, KLREPORT_STOP_DUMP_HEADER, "parse_prot: bad header");

  const char* m = a.fw < fw::kDumpline6 ? read_dumpline5(a) : read_dumpline6(a);
  if (m != nullptr) return m;
  a.ofs->out_valid_bytes(*a.st, a.valid_bytes);
  const char* walk = walk_records(a);
  if (a.dump_failure == nullptr) return walk;
  return end_salvage(a, walk);
}

}  // namespace klreport
