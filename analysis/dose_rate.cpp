// Dose rate of a data row, in uSv/h. Firmware before 6.0115 has no
// calibration section: its rates come from a built-in table of the tube's
// piecewise linear factor. Later firmware sends calibration data items.
#include "analysis/dose_rate.h"

#include "analysis/firmware.h"

namespace klreport {
namespace {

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

}  // namespace

void select_nscd(analysis_s& a) {
  std::size_t i = 0;
  while (i + 1 < kNscdEntries && a.fw > static_cast<double>(NSCD[i].fw_max)) ++i;
  a.table = NSCD[i].segs;
  a.ofs->out_dev_cal_tube(*a.st, NSCD[i].is_zp1401 != 0 ? "ZP 1401" : "LND 712");
}

float dose_rate_of(const analysis_s& a, std::uint64_t r) {
  if (a.fw < fw::kCalibrationData) {
    std::uint32_t start = 0;
    const nscds_s* seg = segment_of(a.table, r, &start);
    return rate_on_segment(*seg, start, r);
  }
  const cdi_s* item = item_of(*a.current_cds, r);
  return item == nullptr ? -1.0F : rate_on_item(*item, a.adjust, r);  // -1: no item covers this rate
}

float convert_dr(const analysis_s& a, std::uint64_t pulses, std::uint32_t length) {
  return dose_rate_of(a, scaled_pulses(a, pulses, length) / length);
}

}  // namespace klreport
