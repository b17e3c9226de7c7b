// klreport_conversion_check: the dose rates and their uncertainties of the
// walk's conversion, bit for bit, against the two separate conversions they
// came from before the walk took both from one rounded rate and one item
// search (kept here as they were: a rate, then its uncertainty, each
// rounding the rate and searching its segment or item on its own).
//
//   klreport_conversion_check [THREADS]
//
// Every pulse count a log record can hold (the 2^16 words), and every count
// up to 2^18 (rows that carry pulses), in every protocol interval and in
// out-of-band lengths of 10 and 60 second units (every 997th unit count up
// to 65535), under each built-in table and under calibration sets with and
// without the slope, both shifts, both rate scales and adjust values at the
// ends and between. Prints the count and the first mismatches, and exits 1
// on any.
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/firmware.h"
#include "analysis/klprotparse.h"
#include "analysis/rate_sigma.h"
#include "bench/check_support.h"

namespace {

using klreport::analysis_s;
using klreport::cdi_s;
using klreport::cdi_set_s;
using klreport::nscds_s;

// ---- the conversions as they were, a rate and an uncertainty apart ----

float old_by_table(const nscds_s* seg, std::uint64_t r) {
  std::uint32_t start = 0;
  // The segment with rate_end 0 is the last and takes every remaining rate; without that test the
  // loop would run past the table. A rate equal to rate_end already belongs to the next segment.
  while (seg->rate_end != 0 && r >= seg->rate_end) {
    start = seg->rate_end;
    ++seg;
  }
  const std::uint32_t d = static_cast<std::uint32_t>(r) - start;
  // The casts to float round values above 2^24 before they enter the product; dropping them could
  // change the low bits and show up as mismatches.
  const double factor = static_cast<double>(seg->fac_step) * static_cast<double>(static_cast<float>(d)) +
                        static_cast<double>(seg->fac_base);
  return static_cast<float>(factor * static_cast<double>(static_cast<float>(r)) / 655360.0);
}

float old_by_items(const cdi_set_s& set, std::int8_t adjust, std::uint64_t r) {
  const cdi_s* item = nullptr;
  // The first item whose limit is not below r wins, so limits are inclusive and have to ascend:
  // with limits 5000 and 2000000, a rate of 5000 takes the first item, 5001 the second, and
  // 2000001 finds none and gives -1.
  for (std::uint8_t i = 0; i < set.count && item == nullptr; ++i) {
    if (set.items[i].limit >= r) item = &set.items[i];
  }
  if (item == nullptr) return -1.0F;
  const unsigned shift = item->shift16 != 0 ? 16 : 8;
  // The factor 65536 keeps 16 fraction bits through the integer division, and the return takes it
  // out again: gain 3, r 5000 and denominator 12288 give q = 80000, which is 1.2207.
  const std::uint64_t numerator = (std::uint64_t{item->gain} * 65536U) * r;
  const auto denominator =
      static_cast<std::uint32_t>(std::uint64_t{item->base} - ((std::uint64_t{item->slope} * r) >> shift));
  if (denominator == 0) return -1.0F;
  const std::uint64_t q = numerator / denominator;
  // adjust counts in 64ths: 0 leaves the rate alone, while -127 gives the factor 1 - 127/64 =
  // -0.984375 and so a negative rate.
  return static_cast<float>(static_cast<double>(q) * (1.0 / 65536.0) * (1.0 + adjust * (1.0 / 64.0)));
}

float old_convert_dr(const analysis_s& a, std::uint64_t pulses, std::uint32_t length) {
  // Adding length / 2 rounds to the nearest whole rate: a product of 1000 over 600 s gives 1300 /
  // 600 = 2. length must not be zero.
  const std::uint64_t r = (a.rate_scale * pulses + length / 2) / length;
  if (a.fw < klreport::fw::kCalibrationData) return old_by_table(a.table, r);
  return old_by_items(*a.current_cds, a.adjust, r);
}

// The rate x * (step * (x - start) + base) / 655360 is quadratic in x, so its slope at x times 2h
// is exactly the rate at x + h minus the rate at x - h.
double old_segment_spread(const nscds_s& seg, double start, double x, double h) {
  const double step = static_cast<double>(seg.fac_step);
  return (2.0 * step * x - step * start + static_cast<double>(seg.fac_base)) * 2.0 * h / 655360.0;
}

// The rate gain * x / (base - c * x) at x + h minus the same at x - h; over the common denominator
// the numerators reduce to 2 * gain * base * h. Where the upper denominator reaches zero or less
// the result is -1. fabs keeps the spread positive when adjust turns the factor negative.
double old_item_spread(const cdi_s& item, std::int8_t adjust, double x, double h) {
  const double c = static_cast<double>(item.slope) * (item.shift16 != 0 ? 1.0 / 65536.0 : 1.0 / 256.0);
  const double base = static_cast<double>(item.base);
  const double high = base - c * (x + h);
  if (high <= 0) return -1.0;
  const double spread = 2.0 * item.gain * base * h / (high * (base - c * (x - h)));
  return std::fabs(spread * (1.0 + adjust * (1.0 / 64.0)));
}

// The change of the rate across one square root of the count: 100 pulses are taken from 95 to 105,
// as h is half of sqrt(100) in rate units. Zero pulses count as one, so that the width does not
// collapse to zero.
float old_convert_dr_sigma(const analysis_s& a, std::uint64_t pulses, std::uint32_t length) {
  const std::uint64_t r = (a.rate_scale * pulses + length / 2) / length;
  const double n = pulses == 0 ? 1.0 : static_cast<double>(pulses);
  const double per_pulse = static_cast<double>(a.rate_scale) / static_cast<double>(length);
  const double x = n * per_pulse;
  const double h = 0.5 * std::sqrt(n) * per_pulse;
  if (a.fw < klreport::fw::kCalibrationData) {
    const nscds_s* seg = a.table;
    std::uint32_t from = 0;
    // The search goes by the rounded r, not by x, so that at a boundary the uncertainty comes from
    // the same segment as the rate.
    while (seg->rate_end != 0 && r >= seg->rate_end) {
      from = seg->rate_end;
      ++seg;
    }
    return static_cast<float>(old_segment_spread(*seg, static_cast<double>(from), x, h));
  }
  const cdi_s* item = nullptr;
  for (std::uint8_t i = 0; i < a.current_cds->count && item == nullptr; ++i) {
    if (a.current_cds->items[i].limit >= r) item = &a.current_cds->items[i];
  }
  return item == nullptr ? -1.0F : static_cast<float>(old_item_spread(*item, a.adjust, x, h));
}

// ---- the cases ----

void no_tube(klreport::run_state& /*s*/, const char* /*t*/) {}

struct conversion_case {
  const char* name;
  analysis_s a;
  cdi_set_s set;
};

void table_case(std::vector<conversion_case>& cases, const char* name, double fw) {
  // Static because each case keeps a pointer to it after this function has returned.
  static const klreport::of_s ofs = [] {
    klreport::of_s o{};
    o.out_dev_cal_tube = no_tube;
    return o;
  }();
  conversion_case c{name, analysis_s{}, cdi_set_s{}};
  c.a.ofs = &ofs;
  c.a.fw = fw;
  c.a.rate_scale = klreport::kDefaultRateScale;
  klreport::select_nscd(c.a);
  cases.push_back(c);
}

void item_case(std::vector<conversion_case>& cases, const char* name, std::uint16_t scale, std::int8_t adjust,
               std::initializer_list<cdi_s> items) {
  conversion_case c{name, analysis_s{}, cdi_set_s{}};
  // No bound is checked here, so a list has to fit into the set's items.
  for (const cdi_s& i : items) c.set.items[c.set.count++] = i;
  c.a.fw = 7.09;
  c.a.rate_scale = scale;
  c.a.adjust = adjust;
  cases.push_back(c);
}

std::vector<conversion_case> make_cases() {
  std::vector<conversion_case> cases;
  table_case(cases, "table 2.23", 2.2);
  table_case(cases, "table 4.09", 4.0);
  table_case(cases, "table 5.29", 5.2);
  table_case(cases, "table 5.33", 5.33);
  table_case(cases, "table 5.37", 5.37);
  table_case(cases, "table 6.0", 6.0);
  const std::initializer_list<cdi_s> sloped = {{5000, 3, 0x3000, 0xC000, 0}, {2000000, 1, 0x2000, 0, 0}};
  const std::initializer_list<cdi_s> shifted = {
      {400, 7, 0x4000, 0x8000, 1}, {70000, 2, 0x1000, 0x0100, 0}, {0xFFFFFFFFU, 1, 0x0800, 0, 1}};
  const std::initializer_list<cdi_s> huge = {{0xFFFFFFFFU, 0xFFFF, 1, 0, 0}};
  for (const std::uint16_t scale : {klreport::kDefaultRateScale, klreport::kSoftCalRateScale}) {
    for (const std::int8_t adjust : {-127, -1, 0, 5, 127}) {
      item_case(cases, "sloped", scale, adjust, sloped);
      item_case(cases, "shifted", scale, adjust, shifted);
      item_case(cases, "huge", scale, adjust, huge);
    }
  }
  return cases;
}

std::vector<std::uint32_t> make_lengths() {
  std::vector<std::uint32_t> lengths = {604800, 259200, 86400, 43200, 7200, 3600, 1800, 600, 300, 120, 60, 30, 10};
  for (std::uint32_t k = 1; k <= 65535; k += 997) {
    lengths.push_back(10 * k);
    lengths.push_back(60 * k);
  }
  // The stride ends at k = 1 + 65 * 997 = 64806, so the longest lengths, 65535 units of 10 and of
  // 60 seconds, are added by hand.
  lengths.push_back(655350);
  lengths.push_back(3932100);
  return lengths;
}

std::vector<std::uint64_t> make_counts() {
  std::vector<std::uint64_t> counts;
  for (std::uint32_t n = 0; n <= (1U << 18); ++n) counts.push_back(n);
  // The low 11 bits are shifted left by the top 5, up to 2047 << 31, which needs 64 bits. Counts
  // up to 2^18 are already in the list.
  for (unsigned word = 0; word < 0x10000; ++word) {
    const std::uint64_t pulses = std::uint64_t{word & 0x7FFU} << (word >> 11);
    if (pulses > (1U << 18)) counts.push_back(pulses);
  }
  return counts;
}

// Comparing bits tells 0.0 from -0.0 and lets two identical NaNs match, which == on floats would
// not.
std::uint32_t bits(float f) {
  std::uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

void check_one(const conversion_case& c, std::uint64_t pulses, std::uint32_t length) {
  float sigma = 0;
  const float rate = klreport::convert_dr_and_sigma(c.a, pulses, length, &sigma);
  const float old_rate = old_convert_dr(c.a, pulses, length);
  const float old_sigma = old_convert_dr_sigma(c.a, pulses, length);
  const float lone = klreport::convert_dr(c.a, pulses, length);
  if (bits(rate) == bits(old_rate) && bits(sigma) == bits(old_sigma) && bits(lone) == bits(old_rate)) return;
  // fetch_add returns the count before this mismatch, so 20 lines are printed while the total goes
  // on rising.
  if (g_mismatches.fetch_add(1) < 20) {
    const std::lock_guard<std::mutex> lock(g_print);
    std::printf("%s scale %u adjust %d: %" PRIu64 " pulses in %" PRIu32 " s: rate %a / %a (alone %a), sigma %a / %a\n",
                c.name, unsigned{c.a.rate_scale}, int{c.a.adjust}, pulses, length, static_cast<double>(rate),
                static_cast<double>(old_rate), static_cast<double>(lone), static_cast<double>(sigma),
                static_cast<double>(old_sigma));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 8U;
  std::vector<conversion_case> cases = make_cases();
  // The pointers are set only once the vector is complete: growing it moves the cases and would
  // leave current_cds pointing at freed sets.
  for (conversion_case& c : cases) {
    if (c.a.fw >= klreport::fw::kCalibrationData) c.a.current_cds = &c.set;
  }
  const std::vector<std::uint32_t> lengths = make_lengths();
  const std::vector<std::uint64_t> counts = make_counts();
  std::atomic<std::size_t> next{0};
  const std::size_t jobs = cases.size() * lengths.size();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < (threads == 0 ? 1U : threads); ++t) {
    pool.emplace_back([&] {
      // The shared counter hands each job to one thread. With 147 lengths, job 150 is case 1 with
      // length index 3.
      for (std::size_t j = next++; j < jobs; j = next++) {
        const conversion_case& c = cases[j / lengths.size()];
        const std::uint32_t length = lengths[j % lengths.size()];
        for (const std::uint64_t pulses : counts) check_one(c, pulses, length);
        g_checked += counts.size();
      }
    });
  }
  for (std::thread& t : pool) t.join();
  std::printf("%" PRIu64 " conversions checked, %" PRIu64 " mismatches\n", g_checked.load(), g_mismatches.load());
  return g_mismatches.load() == 0 ? 0 : 1;
}
