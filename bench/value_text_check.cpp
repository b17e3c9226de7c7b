// klreport_value_text_check: the page's rate with its uncertainty from
// integer digits (put_value_text) against the same text from log10, pow and
// the fixed notation (put_value_text_by_libm), and the decade of a number
// against floor(log10), on as many threads as asked for (8 by default).
//
//   klreport_value_text_check [THREADS [DOUBLES]]
//
// It checks
// - the decade of every positive finite float, and of the 2 * 4096 doubles
//   around each decade from 10^-30 to 10^30;
// - the value text of every positive float from 10^-7 to 10^5 alone and with
//   an uncertainty of a fixed ratio to it (a ratio from 10^-4 to 30, in turn
//   from float to float), as the table's rows have them;
// - DOUBLES random values (10^8 by default) spread evenly over the
//   magnitudes from 10^-20 to 10^20, each with an uncertainty spread over
//   10^-6 to 10^3 times it, as the means and doses have them;
// - the doubles nearest the edges where a digit changes: around each
//   decade, around 999.5 units of the third figure, the halves of the last
//   place that round to even, and the uncertainties around half the last
//   place;
// prints the counts and the first mismatches, and exits 1 on any.
#include <atomic>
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
#include "pictures/value_text.h"

namespace {

using klreport::kValueTextCapacity;

constexpr float kLowFloat = 1e-7F;
constexpr float kHighFloat = 1e5F;
constexpr std::uint32_t kLastFinite = 0x7F7FFFFFU;
constexpr int kEdgeDecades = 30;
constexpr int kEdgeSteps = 4096;
constexpr float kRatios[] = {1e-4F, 0.0031F, 0.01F, 0.0447F, 0.1F, 0.2236F, 0.5F, 1.0F, 1.7F, 30.0F};

std::uint64_t check_value(double v, double sigma) {
  char mine[kValueTextCapacity];
  char theirs[kValueTextCapacity];
  const std::string a(mine, klreport::put_value_text(mine, v, sigma));
  const std::string b(theirs, klreport::put_value_text_by_libm(theirs, v, sigma));
  if (a != b) {
    char what[96];
    std::snprintf(what, sizeof what, "%a \xC2\xB1 %a", v, sigma);
    mismatch(what, a, b);
  }
  return 1;
}

std::uint64_t check_decade(double v) {
  const int mine = klreport::decade_of(v);
  const int theirs = static_cast<int>(std::floor(std::log10(v)));
  if (mine != theirs) {
    char what[64];
    std::snprintf(what, sizeof what, "decade of %a", v);
    mismatch(what, std::to_string(mine), std::to_string(theirs));
  }
  return 1;
}

float float_of(std::uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint32_t bits_of(float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

void check_float_decades(std::uint64_t first, std::uint64_t last) {
  std::uint64_t n = 0;
  for (std::uint64_t b = first; b <= last; ++b) n += check_decade(float_of(static_cast<std::uint32_t>(b)));
  g_checked += n;
}

void check_floats(std::uint64_t first, std::uint64_t last) {
  constexpr std::size_t kCount = sizeof kRatios / sizeof kRatios[0];
  std::uint64_t n = 0;
  for (std::uint64_t b = first; b <= last; ++b) {
    const float v = float_of(static_cast<std::uint32_t>(b));
    n += check_value(v, -1);
    n += check_value(v, static_cast<float>(v * kRatios[b % kCount]));
  }
  g_checked += n;
}

void check_doubles(std::uint64_t count, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> magnitude(-20.0, 20.0);
  std::uniform_real_distribution<double> ratio(-6.0, 3.0);
  std::uint64_t n = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const double v = std::pow(10.0, magnitude(random));
    n += check_value(v, i % 8 == 0 ? -1 : v * std::pow(10.0, ratio(random)));
  }
  g_checked += n;
}

// The doubles from `steps` below `v` to `steps` above it.
template <typename F>
std::uint64_t around(double v, int steps, F check) {
  std::uint64_t n = 0;
  double down = v;
  double up = v;
  for (int i = 0; i < steps; ++i) {
    n += check(down) + check(up);
    down = std::nextafter(down, 0.0);
    up = std::nextafter(up, HUGE_VAL);
  }
  return n;
}

// Around decade k: the decade of each double, and its text alone and with
// uncertainties around a tenth of it, where sigma's decade decides the place.
void check_edges_of(std::uint64_t first, std::uint64_t last) {
  std::uint64_t n = 0;
  for (std::uint64_t i = first; i <= last; ++i) {
    const int k = static_cast<int>(i) - kEdgeDecades;
    const double decade = std::pow(10.0, k);
    n += around(decade, kEdgeSteps, check_decade);
    n += around(decade, kEdgeSteps, [](double v) { return check_value(v, -1) + check_value(v, v * 0.3); });
    // The carry of three figures into the next decade, 999.5 units of the
    // third figure, and half a unit of the last place.
    n += around(0.9995 * decade, kEdgeSteps, [](double v) { return check_value(v, -1) + check_value(v, v / 50); });
    n += around(0.5 * decade, kEdgeSteps, [decade](double s) { return check_value(decade * 123.4, s); });
    // Sigma's decade against the value's: the place moves from sigma to the
    // value's first figure.
    n += around(decade, kEdgeSteps / 8, [decade](double s) {
      return check_value(decade * 3.1, s) + check_value(decade * 0.31, s) + check_value(decade * 31, s);
    });
  }
  g_checked += n;
}

// Exact halves of the last place: an odd count of 2^-m, which the fixed
// notation rounds to even.
void check_ties(std::uint64_t first, std::uint64_t last) {
  std::uint64_t n = 0;
  for (std::uint64_t m = first; m <= last; ++m) {
    const double unit = std::ldexp(1.0, -static_cast<int>(m));
    for (std::uint64_t odd = 1; odd < 40000; odd += 2) {
      const double v = static_cast<double>(odd) * unit;
      n += check_value(v, -1) + check_value(v, v / 30) + check_value(1.0 + v, v) + check_value(v * 100, v);
    }
  }
  g_checked += n;
}

void report(const char* what) {
  std::printf("%s: %" PRIu64 " checked, %" PRIu64 " mismatches\n", what, g_checked.load(), g_mismatches.load());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 8;
  const std::uint64_t doubles = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000000;
  if (threads == 0 || argc > 3) {
    std::fprintf(stderr, "usage: klreport_value_text_check [THREADS [DOUBLES]]\n");
    return 2;
  }
  on_threads(threads, 1, kLastFinite, check_float_decades);
  report("decades of floats");
  on_threads(threads, 0, 2 * kEdgeDecades, check_edges_of);
  report("edges");
  on_threads(threads, 1, 60, check_ties);
  report("ties");
  on_threads(threads, bits_of(kLowFloat), bits_of(kHighFloat), check_floats);
  report("floats");
  on_threads(threads, 0, threads - 1,
             [doubles, threads](std::uint64_t a, std::uint64_t) { check_doubles(doubles / threads, 1000 + a); });
  report("doubles");
  return g_mismatches.load() == 0 ? 0 : 1;
}
