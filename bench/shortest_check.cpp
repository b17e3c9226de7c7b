// klreport_shortest_check: the shortest decimal the formats write for a dose
// rate (a float) and for pulses a minute (a double) against std::to_chars, on
// as many threads as asked for (8 by default).
//
//   klreport_shortest_check [THREADS [DOUBLES]]
//
// It checks every positive finite float, then DOUBLES random ones (10^8 by
// default) spread evenly over the magnitudes from 10^-6 to 10^7, and the
// pulses a minute of every count below 2^16 over every interval below 2^10
// (both as the JSON Lines write them, the whole ones through their integer
// path); prints the counts and the first mismatches, and exits 1 on any.
#include <atomic>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/check_support.h"
#include "formats/shortest_decimal.h"

namespace {

using klreport::kNumberCapacity;

constexpr std::uint32_t kFirstPositive = 1;
constexpr std::uint32_t kLastFinite = 0x7F7FFFFFU;
constexpr std::uint64_t kPulses = 1U << 16;
constexpr std::uint32_t kIntervals = 1U << 10;

template <typename T>
void check_value(T v, const char* kind) {
  char mine[kNumberCapacity];
  char theirs[kNumberCapacity];
  const std::string a(mine, klreport::put_shortest(mine, v));
  const std::string b(theirs, std::to_chars(theirs, theirs + sizeof theirs, v).ptr);
  if (a == b) return;
  char what[64];
  std::snprintf(what, sizeof what, "%s %a", kind, static_cast<double>(v));
  mismatch(what, a, b);
}

void check_floats(std::uint32_t first, std::uint32_t last) {
  for (std::uint64_t bits = first; bits <= last; ++bits) {
    const auto b = static_cast<std::uint32_t>(bits);
    float f = 0;
    std::memcpy(&f, &b, sizeof f);
    check_value(f, "float");
  }
  g_checked += std::uint64_t{last} - first + 1;
}

void check_doubles(std::uint64_t count, std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> exponent(-6.0, 7.0);
  for (std::uint64_t i = 0; i < count; ++i) check_value(std::pow(10.0, exponent(random)), "double");
  g_checked += count;
}

// Pulses a minute as the JSON Lines write them: whole ones as integers.
void check_rates(std::uint64_t first_pulses, std::uint64_t last_pulses) {
  for (std::uint64_t p = first_pulses; p <= last_pulses; ++p) {
    for (std::uint32_t d = 1; d < kIntervals; ++d) {
      const double cpm = static_cast<double>(p) * 60.0 / static_cast<double>(d);
      if (p * 60 % d != 0) {
        check_value(cpm, "cpm");
        continue;
      }
      char mine[kNumberCapacity];
      char theirs[kNumberCapacity];
      const std::string a(mine, klreport::put_shortest_integer(mine, p * 60 / d));
      const std::string b(theirs, std::to_chars(theirs, theirs + sizeof theirs, cpm).ptr);
      if (a != b) mismatch("a whole cpm", a, b);
    }
  }
  g_checked += (last_pulses - first_pulses + 1) * (kIntervals - 1);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 8;
  const std::uint64_t doubles = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000000;
  if (threads == 0 || argc > 3) {
    std::fprintf(stderr, "usage: klreport_shortest_check [THREADS [DOUBLES]]\n");
    return 2;
  }
  on_threads(threads, kFirstPositive, kLastFinite, [](std::uint64_t a, std::uint64_t b) {
    check_floats(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
  });
  std::printf("%" PRIu64 " floats checked, %" PRIu64 " mismatches\n", g_checked.load(), g_mismatches.load());
  on_threads(threads, 0, threads - 1,
             [doubles, threads](std::uint64_t a, std::uint64_t) { check_doubles(doubles / threads, 1000 + a); });
  on_threads(threads, 0, kPulses - 1, check_rates);
  std::printf("%" PRIu64 " values checked, %" PRIu64 " mismatches\n", g_checked.load(), g_mismatches.load());
  return g_mismatches.load() == 0 ? 0 : 1;
}
