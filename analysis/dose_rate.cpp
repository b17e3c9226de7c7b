// Dose rate of a data row, in uSv/h. Firmware before 6.0115 has no
// calibration section: its rates come from a built-in table of the tube's
// piecewise linear factor. Later firmware sends calibration data items.
#include "analysis/firmware.h"
#include "analysis/klprotparse.h"

namespace klreport {
namespace {

// Table method: factor x R / 655360 with 655360 = 64 x 10240, so that at the
// rate scale 64 a table factor is 10240 times the dose rate in uSv/h of one
// pulse per second.
constexpr double kTableDivisor = 655360.0;
// Calibration method: the quotient Q counts 2^-16 uSv/h, and each step of the
// adjust value adds 2^-6 of that rate. Both are exact in a double.
constexpr double kQuotientUnit = 1.0 / 65536.0;
constexpr double kAdjustStep = 1.0 / 64.0;

// rate_end, fac_step, fac_base. The fractions are the nearest floats.
constexpr nscds_s nscds_224[] = {{0, 0.0F, 5696}};
constexpr nscds_s nscds_410[] = {{0, 0.0F, 5360}};
constexpr nscds_s nscds_530[] = {{0, 0.0F, 6403}};
constexpr nscds_s nscds_534[] = {
    {20, 46.0F, 3377}, {200, 6.0F, 4298}, {2000, 0.8F, 5345}, {20000, 1.0F / 7.0F, 6830}, {0, 1.0F / 21.0F, 9457},
};
constexpr nscds_s nscds_538[] = {
    {396, 4.0F, 4311},
    {1385, 1.0F, 5797},
    {4910, 0.25F, 6771},
    {0, 1.0F / 22.0F, 7645},
};
constexpr nscds_s nscds_def[] = {
    {118, 0.0F, 4442}, {415, 3.0F, 4442}, {1418, 1.0F, 5340}, {4815, 1.0F / 3.0F, 6363}, {0, 0.1F, 7541},
};

constexpr nscd_s NSCD[] = {
    {2.235F, 0, nscds_224}, {4.095F, 0, nscds_410}, {5.295F, 0, nscds_530},
    {5.335F, 0, nscds_534}, {5.375F, 1, nscds_538}, {6.999F, 0, nscds_def},
};
constexpr std::size_t kNscdEntries = sizeof NSCD / sizeof NSCD[0];

float by_table(const nscds_s* seg, std::uint64_t r) {
  std::uint32_t start = 0;
  while (seg->rate_end != 0 && r >= seg->rate_end) {
    start = seg->rate_end;
    ++seg;
  }
  const std::uint32_t d = static_cast<std::uint32_t>(r) - start;
  const double factor = static_cast<double>(seg->fac_step) * static_cast<double>(static_cast<float>(d)) +
                        static_cast<double>(seg->fac_base);
  return static_cast<float>(factor * static_cast<double>(static_cast<float>(r)) / kTableDivisor);
}

float by_items(const cdi_set_s& set, std::int8_t adjust, std::uint64_t r) {
  const cdi_s* item = nullptr;
  for (std::uint8_t i = 0; i < set.count && item == nullptr; ++i) {
    if (set.items[i].limit >= r) item = &set.items[i];
  }
  if (item == nullptr) return -1.0F;  // no item covers this rate
  const unsigned shift = item->shift16 != 0 ? 16 : 8;
  const std::uint64_t numerator = (std::uint64_t{item->gain} * 65536U) * r;
  const auto denominator =
      static_cast<std::uint32_t>(std::uint64_t{item->base} - ((std::uint64_t{item->slope} * r) >> shift));
  if (denominator == 0) return -1.0F;  // an item that cannot convert this rate
  const std::uint64_t q = numerator / denominator;
  return static_cast<float>(static_cast<double>(q) * kQuotientUnit * (1.0 + adjust * kAdjustStep));
}

}  // namespace

void select_nscd(analysis_s& a) {
  std::size_t i = 0;
  while (i + 1 < kNscdEntries && a.fw > static_cast<double>(NSCD[i].fw_max)) ++i;
  a.table = NSCD[i].segs;
  a.ofs->out_dev_cal_tube(*a.st, NSCD[i].is_zp1401 != 0 ? "ZP 1401" : "LND 712");
}

float convert_dr(const analysis_s& a, std::uint64_t pulses, std::uint32_t length) {
  // Normalised rate: pulses per second in units of 1/rate_scale, rounded.
  const std::uint64_t r = (a.rate_scale * pulses + length / 2) / length;
  if (a.fw < fw::kCalibrationData) return by_table(a.table, r);
  return by_items(*a.current_cds, a.adjust, r);
}

}  // namespace klreport
