// The log records in P, walked from the first byte to the last valid one.
//
// A pulse-count record is two bytes below 0xF0: a big-endian word of a 5-bit
// exponent and an 11-bit mantissa. Everything else is an event record. Its
// layout depends on the firmware: the older set before 5.99, the newer set
// from 5.99 on, with variants at 6.9, 7.0005 and 7.08.
#include <ctime>

#include "analysis/dose_rate.h"
#include "analysis/firmware.h"
#include "analysis/klprotparse.h"
#include "analysis/primitives.h"
#include "analysis/rate_sigma.h"

namespace klreport {
namespace {

constexpr std::uint32_t PiOld[] = {604800, 86400, 3600, 600, 60};
constexpr std::uint32_t PiNew[] = {0, 604800, 259200, 86400, 43200, 7200, 3600, 1800, 600, 300, 120, 60, 30, 10};

struct walk_s {
  analysis_s& a;
  const std::uint8_t* P;    // the run's image of the log, a.st->P
  std::uint32_t pos;        // next byte of P to read
  std::uint16_t remaining;  // valid bytes not yet read
  std::uint32_t interval;   // protocol interval; 0: undefined or stopped
  std::int64_t clock;       // end of the last row, or the last timestamp
  std::int32_t pending;     // out-of-band length for the next row; -1: none
  std::uint64_t carry;      // pulses of rows with an out-of-band length of 0
  // A row that starts before `floor` is looked at closely. Only a timestamp
  // can make a row start before the row before it ended, so only timestamps
  // raise the floor: to the end of the last row. The row looked at lowers
  // it again. kNoFloor while no timestamp has set the clock or no row has
  // been reported yet: every such row is looked at.
  std::int64_t floor;
  std::int64_t last_end;       // end of the last row, as the first timestamp after it found the clock
  std::int32_t rows_at_stamp;  // rows reported when last_end was taken
  bool clock_set;              // a timestamp record has set the clock

  const of_s* ofs() const { return a.ofs; }
  double fw() const { return a.fw; }
  std::uint8_t next() {
    --remaining;
    return P[pos++];
  }
};

constexpr std::int64_t kNoFloor = INT64_MAX;
constexpr std::int64_t kFloorDown = INT64_MIN;

// Where the detector's log memory ends, as an index of P: the end of the
// 2 KiB memory of dumpline5 firmware, and 0xFF00 on later firmware.
constexpr std::uint32_t kLogMemoryEnd5 = kMemoryEnd - kLogStart;
constexpr std::uint32_t kLogMemoryEnd6 = 0xFF00;

// Whether `needed` more bytes remain. Older firmware tells a record that runs
// past the end of the memory from one that runs past the end of the log.
const char* check_v_valid(double fw, std::uint32_t pos, std::uint16_t remaining, std::uint32_t needed) {
  if (remaining >= needed) return nullptr;
  if (fw < fw::kSoftCal) {
    const std::uint32_t memory_end = fw < fw::kDumpline6 ? kLogMemoryEnd5 : kLogMemoryEnd6;
    if (pos + needed > memory_end) return "parse_prot: eodm";
  }
  return "parse_prot: premature eop";
}

// Whether `needed` more bytes of the record remain; if not, the walk has run
// out of log, which a salvaged log tells from a record that is wrong.
const char* length_test(walk_s& w, std::uint32_t needed) {
  const char* m = check_v_valid(w.fw(), w.pos, w.remaining, needed);
  if (m != nullptr) w.a.walk_ran_out = true;
  return m;
}

// Length test of a record body, the failure wrapped in the record's format.
const char* need(walk_s& w, std::uint32_t bytes, const char* format) {
  const char* m = length_test(w, bytes);
  return m == nullptr ? nullptr : shit(*w.a.st, format, m);
}

void set_interval(walk_s& w, std::uint32_t seconds) {
  w.interval = seconds;
  w.ofs()->out_new_pi(*w.a.st, seconds);
}

// Timestamp body of packed BCD: [seconds,] minutes, hours, day, month, year.
void process_time(walk_s& w, unsigned n) {
  const std::uint8_t* p = &w.P[w.pos];
  std::tm t{};
  t.tm_sec = n == 6 ? bcd2bin(*p++) : 0;
  t.tm_min = bcd2bin(*p++);
  t.tm_hour = bcd2bin(*p++);
  t.tm_mday = bcd2bin(*p++);
  t.tm_mon = bcd2bin(*p++) - 1;
  const std::uint8_t raw_year = *p;
  t.tm_year = bcd2bin(raw_year) + (raw_year < 0x70 ? 100 : 0);
  w.pos += n;
  w.remaining = static_cast<std::uint16_t>(w.remaining - n);

  if (t.tm_sec > 59 || t.tm_min > 59 || t.tm_hour > 23) {
    w.ofs()->out_bad_data(*w.a.st, BD_TIME, 1);
    t.tm_hour = 1;
    t.tm_min = 23;
    t.tm_sec = 44;
  }
  if (t.tm_mday == 0 || t.tm_mday > 31 || t.tm_mon < 0 || t.tm_mon > 11) {
    w.ofs()->out_bad_data(*w.a.st, BD_DATE, 1);
    t.tm_mday = 26;
    t.tm_mon = 3;
    t.tm_year = 86;
  }
  // Between rows only timestamps set the clock: at the first timestamp
  // after a row it stands at that row's end.
  if (w.a.rows != w.rows_at_stamp) {
    w.last_end = w.clock;
    w.rows_at_stamp = w.a.rows;
  }
  w.clock = klreport::_mkgmtime(&t);  // qualified: Windows' C library has one too
  w.clock_set = true;
  w.floor = w.a.rows > 0 ? w.last_end : kNoFloor;
  w.ofs()->out_ts(*w.a.st, w.clock);
}

// Out-of-band interval: a 16-bit little-endian length in `unit` seconds.
void out_of_band(walk_s& w, std::int32_t unit) {
  const std::uint8_t* p = &w.P[w.pos];
  w.pending = npe16(&p) * unit;
  w.pos += 2;
  w.remaining = static_cast<std::uint16_t>(w.remaining - 2);
  w.ofs()->out_oob_pi(*w.a.st, w.clock, static_cast<std::uint32_t>(w.pending));
}

// One clock anomaly: counted, the first kept, and handed on.
void note_anomaly(run_state& s, std::int32_t kind, std::int32_t row, std::int64_t time, std::int64_t seconds) {
  const klreport_anomaly anomaly{kind, row, time, seconds};
  const bool backwards = kind == KLREPORT_CLOCK_BACKWARDS;
  log_facts_s& log = s.sLogFacts;
  std::int32_t& count = backwards ? log.clock_backwards : log.clock_unset;
  if (count++ == 0) (backwards ? log.first_clock_backwards : log.first_clock_unset) = anomaly;
  if (s.AnomalyCallback != nullptr) s.AnomalyCallback(s, anomaly);
}

// A row of `length` seconds that starts (at w.clock) before the floor: the
// first row of the log, a row before any timestamp (its time counts from
// 1970), or one whose clock a timestamp has set back.
void unusual_row(walk_s& w, std::uint32_t length) {
  const std::int32_t row = w.a.rows;
  const std::int64_t start = w.clock;
  const std::int64_t end = start + length;
  if (row == 0) w.a.st->sLogFacts.first_time = end;
  if (!w.clock_set) {
    note_anomaly(*w.a.st, KLREPORT_CLOCK_UNSET, row, end, 0);  // the floor stays: so is the next row
    return;
  }
  if (row > 0) note_anomaly(*w.a.st, KLREPORT_CLOCK_BACKWARDS, row, end, w.floor - start);
  w.floor = kFloorDown;  // the rows after it start later, until the next timestamp
}

const char* pulse_count(walk_s& w, std::uint8_t high, std::uint8_t low) {
  const unsigned word = static_cast<unsigned>(high) << 8 | low;
  const std::uint64_t pulses = std::uint64_t{word & 0x7FFU} << (word >> 11);
  if (w.interval == 0) return "parse_prot: protocol interval undefined";
  if (w.pending == 0) {
    // No time of its own: the pulses go into the next reported row.
    w.carry += pulses;
    w.pending = -1;
    return nullptr;
  }
  const std::uint32_t length = w.pending > 0 ? static_cast<std::uint32_t>(w.pending) : w.interval;
  w.pending = -1;
  // Every row pays one comparison; a row of a sound log never takes the
  // branch but for the first.
  if (w.clock < w.floor) unusual_row(w, length);
  w.clock += length;
  const std::uint64_t total = pulses + w.carry;
  w.carry = 0;
  w.ofs()->out_pulses(*w.a.st, w.clock, total, length);
  run_state& s = *w.a.st;
  const float rate =
      s.bRowSigma ? convert_dr_and_sigma(w.a, total, length, &s.fRowSigma) : convert_dr(w.a, total, length);
  w.ofs()->out_dr(s, rate);
  ++w.a.rows;
  return nullptr;
}

const char* older_event(walk_s& w, std::uint8_t code) {
  if (code <= 0xF4) {
    set_interval(w, PiOld[code - 0xF0]);
    return nullptr;
  }
  switch (code) {
    case 0xFC: w.ofs()->out_dr_ov(*w.a.st); return nullptr;
    case 0xFE:
      if (const char* m = need(w, 5, "%s (fti 5)")) return m;
      process_time(w, 5);
      return nullptr;
    case 0xFF:
      if (const char* m = need(w, 2, "%s (oob 5)")) return m;
      out_of_band(w, 60);
      return nullptr;
    default: return shit(*w.a.st, "parse_prot: bad 0xF? code: %02X", static_cast<unsigned>(code));
  }
}

void event_flags(walk_s& w, std::uint8_t code) {
  if ((code & 1U) != 0) w.ofs()->out_dr_ov(*w.a.st);
  if ((code & 2U) != 0) w.ofs()->out_d_alarm(*w.a.st);
  if ((code & 4U) != 0) w.ofs()->out_dr_alarm(*w.a.st);
}

// Newer set, 0xF5 and its event code.
const char* f5_event(walk_s& w, std::uint8_t code) {
  const bool before_7 = w.fw() < fw::kCalRangeF;
  if (code <= 12 && before_7) {
    set_interval(w, PiNew[code + 1]);
  } else if (code <= 13 && !before_7) {
    set_interval(w, PiNew[code]);
  } else if (code == 0xEE) {
    if (const char* m = need(w, 2, "%s (oob 6)")) return m;
    out_of_band(w, 10);
  } else if (code == 0xEF && before_7) {
    if (const char* m = need(w, 5, "%s (fti6)")) return m;
    process_time(w, 5);
  } else if (code == 0xED && !before_7) {
    if (const char* m = need(w, 6, "%s (fti6)")) return m;
    process_time(w, 6);
  } else if ((code & 0xEAU) == 0xEAU && w.fw() > fw::kSecondCalSet) {
    const auto set = static_cast<std::uint8_t>(code - 0xEA);
    w.ofs()->out_cds_changed(*w.a.st, set);
    w.a.current_cds = &w.a.cds[set == 0 ? 0 : 1];
  } else if (code >= 0xF0 && code <= 0xFE && w.fw() < fw::kSoftCal) {
    // reserved codes of older firmware: nothing to report
  } else {
    return shit(*w.a.st, "parse_prot: unknown event code: %02x", static_cast<unsigned>(code));
  }
  return nullptr;
}

// Newer set, a first byte 0xF0-0xF8 with its second byte.
const char* newer_event(walk_s& w, std::uint8_t code, std::uint8_t second) {
  if (code == 0xF8 && w.fw() >= fw::kSoftCal) {
    const auto skip = static_cast<std::uint8_t>(second - 1);  // (L - 1) mod 256
    if (const char* m = need(w, skip, "%s (diag)")) return m;
    w.pos += skip;
    w.remaining = static_cast<std::uint16_t>(w.remaining - skip);
    return nullptr;
  }
  if (code != 0xF5) return shit(*w.a.st, "parse_prot: bad 0xF? code: %02X", static_cast<unsigned>(code));
  return f5_event(w, second);
}

const char* next_record(walk_s& w) {
  const bool older = w.fw() < fw::kNewerRecords;
  const std::uint8_t first = w.next();
  if (older && first >= 0xF0) return older_event(w, first);
  if (!older) {
    if (first == 0xFA && w.fw() < fw::kCalRangeF) {
      w.ofs()->out_dr_ov(*w.a.st);
      return nullptr;
    }
    if (first > 0xF8) {
      event_flags(w, first);
      return nullptr;
    }
  }
  if (const char* m = length_test(w, 1)) {
    return shit(*w.a.st, "%s (no vn, v = %02X)", m, static_cast<unsigned>(first));
  }
  const std::uint8_t second = w.next();
  if (first >= 0xF0) return newer_event(w, first, second);
  return pulse_count(w, first, second);
}

// The log's rows and the end of the last one: the clock, unless a timestamp
// has set it since.
void log_rows_walked(const walk_s& w) {
  w.a.st->sLogFacts.rows = w.a.rows;
  if (w.a.rows > 0) w.a.st->sLogFacts.last_time = w.a.rows != w.rows_at_stamp ? w.clock : w.last_end;
}

// The first record whose text did not fit whole; the buffer stays full.
void note_cut(analysis_s& a, std::uint32_t record) {
  if (report_full(*a.st) && !a.cut_in_walk) {
    a.cut_in_walk = true;
    a.cut_record = record;
  }
}

// Nearly every record of a log is a pulse count whose row has the interval's
// length, on a clock past the floor. A run of them goes through here, with
// the walk's state in registers and without the record-set decisions of
// next_record; the first record of any other kind, and a row that needs a
// closer look or takes pulses carried from rows without a time of their
// own, are left to next_record. A pulse-count record is a first byte
// below 0xF0 in both record sets.
void plain_rows(walk_s& w) {
  if (w.interval == 0 || w.pending != -1 || w.carry != 0 || w.clock < w.floor) return;
  analysis_s& a = w.a;
  run_state& s = *a.st;
  const of_s& ofs = *a.ofs;
  const std::uint8_t* const P = w.P;
  const std::uint32_t length = w.interval;
  const std::uint32_t first = w.pos;
  const std::uint32_t end = first + w.remaining;
  std::uint32_t pos = first;
  std::int64_t clock = w.clock;
  // The normalised rate of one pulse, for the rates' uncertainties.
  const double per_pulse = static_cast<double>(a.rate_scale) / static_cast<double>(length);
  // The clock only moves forward here, so it stays past the floor.
  while (end - pos >= 2 && P[pos] < 0xF0) {
    const unsigned word = static_cast<unsigned>(P[pos]) << 8 | P[pos + 1];
    const std::uint64_t pulses = std::uint64_t{word & 0x7FFU} << (word >> 11);
    clock += length;
    ofs.out_pulses(s, clock, pulses, length);
    const std::uint64_t r = scaled_pulses(a, pulses, length) / length;
    const float rate = s.bRowSigma ? dose_rate_and_sigma_of(a, r, pulses, per_pulse, &s.fRowSigma) : dose_rate_of(a, r);
    ofs.out_dr(s, rate);
    if (report_full(s) && !a.cut_in_walk) note_cut(a, pos);
    pos += 2;
  }
  a.rows += static_cast<std::int32_t>((pos - first) / 2);
  w.pos = pos;
  w.remaining = static_cast<std::uint16_t>(end - pos);
  w.clock = clock;
}

const char* walk(walk_s& w) {
  analysis_s& a = w.a;
  while (w.remaining != 0) {
    plain_rows(w);
    if (w.remaining == 0) break;
    const std::uint32_t record = w.pos;
    const char* m = next_record(w);
    note_cut(a, record);
    if (m != nullptr) {
      a.walk_failed = true;
      a.failed_record = record;
      return stopped(*w.a.st, KLREPORT_STOP_LOG_RECORD, m);
    }
  }
  return nullptr;
}

}  // namespace

const char* walk_records(analysis_s& a) {
  walk_s w{a, a.st->P, 0, a.valid_bytes, 0, 0, -1, 0, kNoFloor, 0, 0, false};
  const char* m = walk(w);
  log_rows_walked(w);
  return m;
}

}  // namespace klreport
