// The data-row writers, tsc and the append build their text by hand. Here
// they are run against the plain way of making the same text (gmtime and
// strftime, snprintf with the writers' formats, the append copying character
// by character) over long mixed sequences of inputs, and must agree on every
// byte of the scratch line and of the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "report/decimal.h"
#include "report/output.h"
#include "report/utc_calendar.h"
#include "report/writers.h"
#include "support/host.h"
#include "support/report_state.h"
#include "support/test_state.h"

namespace {

// What the calendar fills for the checks.
std::tm g_broken_down;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kLastTime = 32535215999;  // 31.12.3000 23:59:59 UTC

std::string plain_tsc(std::int64_t ts, bool csv) {
  char text[klreport::kTimeTextCapacity];
  const std::tm* t = klreport::gmtime(&ts, &g_broken_down);
  if (t != nullptr && std::strftime(text, sizeof text, csv ? "%d.%m.%Y;%H:%M:%S;" : "%d.%m.%Y  %H:%M:%S ", t) != 0) {
    return text;
  }
  return csv ? "(ts conversion failed!!);;" : "(ts conversion failed!!)";
}

std::string plain_pulses(std::int64_t ts, std::uint64_t p, std::uint32_t d, bool csv) {
  char text[klreport::kScratchCapacity];
  std::snprintf(text, sizeof text, csv ? "%s%llu;%u;" : "%s %7llu pulses in %7us", plain_tsc(ts, csv).c_str(),
                static_cast<unsigned long long>(p), static_cast<unsigned>(d));
  return text;
}

std::string plain_dr(float dr, bool csv) {
  if (dr < 0) return csv ? "NaN;\r\n" : ", dH/dt = NaN\r\n";
  char text[klreport::kScratchCapacity];
  if (std::isnan(dr)) {  // glibc's text on every C library: the sign of a NaN is printed
    std::snprintf(text, sizeof text, csv ? "%s;\r\n" : ", dH/dt = %11s uSv/h\r\n", std::signbit(dr) ? "-nan" : "nan");
    return text;
  }
  std::snprintf(text, sizeof text, csv ? "%f;\r\n" : ", dH/dt = %11.6f uSv/h\r\n", static_cast<double>(dr));
  return text;
}

// Times as a log produces them: runs of rows a fixed interval apart, jumps to
// new timestamps, and now and then a time that cannot be printed.
struct time_source_s {
  std::mt19937_64 random{20261224};
  std::int64_t clock = 0;
  std::int64_t step = 60;

  std::int64_t next() {
    // Among them rows some days apart, whose dates move within the month or
    // past its end: 2, 3, 7, 27 and 28 days.
    static const std::int64_t kSteps[] = {0,     1,     10,    30,     59,     60,     600,     3599,   3600,
                                          43200, 86399, 86400, 172800, 259200, 604800, 2332800, 2419200};
    const unsigned pick = static_cast<unsigned>(random() % 1000);
    if (pick < 5) {
      step = kSteps[random() % (sizeof kSteps / sizeof kSteps[0])];
    } else if (pick < 10) {
      clock = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(kLastTime + 1));
    } else if (pick < 12) {
      clock = (clock / kDay + 1) * kDay - 1 - static_cast<std::int64_t>(random() % 3);  // just before midnight
    } else if (pick < 13) {
      clock = kLastTime - static_cast<std::int64_t>(random() % 5);
    } else if (pick < 14) {
      clock = -static_cast<std::int64_t>(random() % 100000) - 1;
    } else if (pick < 15) {
      clock = static_cast<std::int64_t>(random() % 200);  // the first seconds of 1970
    }
    clock += step;
    return clock;
  }
};

std::uint64_t some_pulses(std::mt19937_64& random) {
  static const std::uint64_t kEdges[] = {
      0, 9, 10, 999999, 1000000, 9999999, 10000000, 99999999, 2047ULL << 29, std::numeric_limits<std::uint64_t>::max()};
  if (random() % 8 == 0) return kEdges[random() % (sizeof kEdges / sizeof kEdges[0])];
  return random() >> (random() % 64);
}

std::uint32_t some_interval(std::mt19937_64& random) {
  static const std::uint32_t kEdges[] = {0, 10, 60, 600, 999999, 1000000, 9999999, 10000000, 4294967295U};
  if (random() % 4 == 0) return kEdges[random() % (sizeof kEdges / sizeof kEdges[0])];
  return static_cast<std::uint32_t>(random() >> (32 + random() % 32));
}

float some_rate(std::mt19937_64& random) {
  const unsigned pick = static_cast<unsigned>(random() % 20);
  if (pick == 0) return -1.0F;
  if (pick == 1) return 0.0F;
  if (pick == 2) return -0.0F;
  if (pick == 3) return std::numeric_limits<float>::infinity();
  if (pick == 4) return std::nanf("");
  if (pick == 5) {
    // Where the row's rate text changes its path, at 10, and where the
    // rounding carries a rate to the next integer.
    const float edges[] = {10.0F, 9.9999995F, 1.0F, 0.9999995F, 100.0F};
    const float edge = edges[random() % 5];
    return random() % 2 != 0 ? edge : std::nextafter(edge, 0.0F);
  }
  std::uint32_t bits = static_cast<std::uint32_t>(random());
  if (pick < 15) bits = (bits & 0x807FFFFFU) | ((100U + bits % 40U) << 23);  // 2^-27 .. 2^12
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The append as a loop over the characters, on a buffer of its own.
struct plain_report_s {
  std::vector<char> buffer = std::vector<char>(klreport::kReportCapacity);
  std::uint32_t index = 0;

  void add(const char* text) {
    constexpr std::uint32_t kLast = klreport::kReportCapacity - 1;
    if (index >= klreport::kReportCapacity) {
      buffer[kLast] = '\0';
      return;
    }
    for (std::size_t copied = 0; copied < klreport::kScratchCapacity; ++copied) {
      buffer[index] = text[copied];
      if (text[copied] == '\0') return;
      if (++index == klreport::kReportCapacity) {
        buffer[kLast] = '\0';
        return;
      }
    }
    buffer[index] = '\0';
  }
};

// The bytes an append has written, and the eight after its terminator, which
// it must have left alone.
std::string appended(const char* buffer, std::uint32_t from, std::uint32_t index) {
  const std::uint32_t end = std::min<std::uint32_t>(index + 9, klreport::kReportCapacity);
  return std::string(buffer + from, end - from);
}

void expect_rows_match(std::uint32_t start, int rows, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  time_source_s times;
  times.random.seed(seed);
  static plain_report_s plain;
  std::int32_t counted = 0;
  bool csv = true;
  klreport_test::test_state().ncheckedRowCount = 0;
  for (int row = 0; row < rows; ++row) {
    if (random() % 500 == 0 || row % 10000 == 0) {
      // A new run, mostly of the other report type, with the date of the
      // last time left from the previous one.
      if (random() % 4 != 0) csv = !csv;
      plain.index = klreport_test::test_state().TmpOutIndex = start;
      // The same bytes before the run in both buffers, so that a byte
      // written past a terminator shows.
      const std::uint32_t end = std::min<std::uint32_t>(klreport::kReportCapacity, start + 10000 * 140);
      std::memset(klreport_test::test_state().cTmpOutArr + start, '#', end - start);
      std::memset(plain.buffer.data() + start, '#', end - start);
    }
    klreport_test::test_state().TmpOutReportType = csv ? klreport::kReportCsv : klreport::kReportText;
    const std::int64_t ts = times.next();
    const std::uint64_t p = some_pulses(random);
    const std::uint32_t d = some_interval(random);
    const float dr = some_rate(random);

    const std::uint32_t before = klreport_test::test_state().TmpOutIndex;
    klreport::out_pulses(klreport_test::test_state(), ts, p, d);
    const std::string pulses = plain_pulses(ts, p, d, csv);
    plain.add(pulses.c_str());
    ASSERT_EQ(klreport_test::test_state().TmpOutIndex, plain.index) << "ts " << ts << " p " << p << " d " << d;
    ASSERT_EQ(appended(klreport_test::test_state().cTmpOutArr, before, plain.index),
              appended(plain.buffer.data(), before, plain.index))
        << "ts " << ts << " p " << p << " d " << d;
    const std::uint32_t middle = klreport_test::test_state().TmpOutIndex;
    klreport::out_dr(klreport_test::test_state(), dr);
    plain.add(plain_dr(dr, csv).c_str());
    if (!(dr < 0)) ++counted;
    ASSERT_EQ(klreport_test::test_state().TmpOutIndex, plain.index) << "dose rate " << dr;
    ASSERT_EQ(appended(klreport_test::test_state().cTmpOutArr, middle, plain.index),
              appended(plain.buffer.data(), middle, plain.index))
        << "dose rate " << dr;
  }
  EXPECT_EQ(klreport_test::test_state().ncheckedRowCount, counted);
}

class RowText : public klreport_test::keeps_report_state<> {};

TEST_F(RowText, DataRowsMatchTheFormattedTextOverManyRows) { expect_rows_match(0, 40000, 7); }

// Rows that reach the end of the report buffer are cut as AddToOutput cuts.
TEST_F(RowText, DataRowsAtTheEndOfTheBufferAreCut) {
  for (std::uint32_t back = 1; back < 400; back += 7) {
    expect_rows_match(klreport::kReportCapacity - back, 12, back);
  }
}

TEST_F(RowText, TimesMatchGmtimeAndStrftime) {
  time_source_s times;
  for (int i = 0; i < 120000; ++i) {
    const bool csv = times.random() % 64 != 0;
    klreport_test::test_state().TmpOutReportType = csv ? klreport::kReportCsv : klreport::kReportText;
    const std::int64_t ts = times.next();
    std::size_t length = 0;
    const char* text = klreport::tsc_text(klreport_test::test_state(), ts, &length);
    const std::string expected = plain_tsc(ts, csv);
    ASSERT_EQ(std::string(text), expected) << "ts " << ts;
    ASSERT_EQ(length, expected.size()) << "ts " << ts;
    ASSERT_EQ(std::string(klreport::tsc(klreport_test::test_state(), ts)), expected) << "ts " << ts;
  }
}

// Every day the report can print, at its first and its last second and in
// both layouts: a new day takes its date from the calendar arithmetic of tsc
// itself or, the day after the kept one within its month, only new day
// digits; a new hour of the kept day only its time of day.
TEST_F(RowText, EveryDayOfTheCalendar) {
  for (const bool csv : {true, false}) {
    klreport_test::test_state().TmpOutReportType = csv ? klreport::kReportCsv : klreport::kReportText;
    for (std::int64_t day = 0; day * kDay <= kLastTime; ++day) {
      for (const std::int64_t ts : {day * kDay, day * kDay + 3599, day * kDay + 3600, day * kDay + kDay - 1}) {
        ASSERT_EQ(std::string(klreport::tsc(klreport_test::test_state(), ts)), plain_tsc(ts, csv)) << "ts " << ts;
      }
    }
  }
}

// The detector's clock knows no time zone and no leap seconds: a time zone
// that counts leap seconds changes nothing, also not for times that tsc takes
// from a day it has kept.
TEST_F(RowText, TimesDoNotDependOnTheTimeZone) {
  if (std::FILE* zone = std::fopen("/usr/share/zoneinfo/right/UTC", "rb")) {
    std::fclose(zone);
  } else {
    GTEST_SKIP() << "no time zone with leap seconds installed";
  }
  std::vector<std::int64_t> times;
  for (std::int64_t ts = 78796800 - 100; ts < 78796800 + 100; ++ts) times.push_back(ts);  // the first leap second
  for (std::int64_t ts = 0; ts < 1800000000; ts += 99991) times.push_back(ts);
  const auto texts = [&times](bool csv) {
    klreport_test::test_state().TmpOutReportType = csv ? klreport::kReportCsv : klreport::kReportText;
    std::vector<std::string> out;
    for (const std::int64_t ts : times) out.emplace_back(klreport::tsc(klreport_test::test_state(), ts));
    return out;
  };
  const std::vector<std::string> csv = texts(true);
  const std::vector<std::string> text = texts(false);
  {
    const klreport_test::environment_guard tz("TZ");
    klreport_test::set_environment("TZ", "right/UTC");
    EXPECT_EQ(texts(true), csv);
    EXPECT_EQ(texts(false), text);
  }
  for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(csv[i], plain_tsc(times[i], true)) << times[i];
}

TEST_F(RowText, DecimalsMatchPrintf) {
  std::mt19937_64 random(11);
  std::vector<std::uint64_t> values;
  for (std::uint64_t v = 0; v < 20000; ++v) values.push_back(v);
  for (std::uint64_t p = 10; p != 0 && p <= std::numeric_limits<std::uint64_t>::max() / 10; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1, p * 10 - 1});
  }
  values.push_back(std::numeric_limits<std::uint64_t>::max());
  for (int i = 0; i < 100000; ++i) values.push_back(random() >> (random() % 64));
  for (const std::uint64_t v : values) {
    char expected[32];
    char text[32];
    std::snprintf(expected, sizeof expected, "%llu", static_cast<unsigned long long>(v));
    *klreport::put_decimal(text, v) = '\0';
    ASSERT_STREQ(text, expected);
    std::memset(text, '#', sizeof text);
    const char* end = klreport::put_decimal_before_more(text, v);  // may store 3 bytes past the digits, no more
    const auto digits = static_cast<std::size_t>(end - text);
    ASSERT_EQ(std::string(text, digits), expected);
    ASSERT_EQ(std::string(text + digits + 3, sizeof text - digits - 3), std::string(sizeof text - digits - 3, '#'));
    std::snprintf(expected, sizeof expected, "%7llu", static_cast<unsigned long long>(v));
    *klreport::put_decimal_padded(text, v, 7) = '\0';
    ASSERT_STREQ(text, expected);
  }
}

TEST_F(RowText, AppendMatchesACopyCharacterByCharacter) {
  std::mt19937_64 random(13);
  plain_report_s plain;
  constexpr std::uint32_t kWindow = 600;
  for (int round = 0; round < 400; ++round) {
    const bool near_end = round % 2 == 0;
    const std::uint32_t start =
        near_end ? klreport::kReportCapacity - static_cast<std::uint32_t>(random() % kWindow) : 1000;
    const std::uint32_t from = start > kWindow ? start - kWindow : 0;
    const std::uint32_t to = std::min<std::uint32_t>(klreport::kReportCapacity, start + kWindow);
    for (std::uint32_t i = from; i < to; ++i) {
      plain.buffer[i] = klreport_test::test_state().cTmpOutArr[i] = static_cast<char>('!' + random() % 90);
    }
    plain.index = klreport_test::test_state().TmpOutIndex = start;
    for (int call = 0; call < 8; ++call) {
      // Mostly ordinary lines; now and then one of 128 or more characters
      // without a terminator among them, which no writer hands over.
      const std::size_t length = random() % 10 == 0 ? 128 + random() % 40 : random() % 128;
      std::string text(length, 'x');
      for (char& c : text) c = static_cast<char>('a' + random() % 26);
      if (klreport_test::test_state().TmpOutIndex < start + kWindow - 130 ||
          klreport_test::test_state().TmpOutIndex >= klreport::kReportCapacity) {
        klreport::AddToOutput(klreport_test::test_state(), text.c_str());
        plain.add(text.c_str());
      }
      ASSERT_EQ(klreport_test::test_state().TmpOutIndex, plain.index) << "round " << round;
    }
    ASSERT_EQ(std::string(klreport_test::test_state().cTmpOutArr + from, to - from),
              std::string(plain.buffer.data() + from, to - from))
        << "round " << round;
  }
}

}  // namespace
