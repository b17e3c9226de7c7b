// Helpers for the calibration and dose-rate tests: CDI lines in both layouts,
// a line table loaded straight from lines, a writer table that records the
// calibration tube, and a fresh analysis state for a firmware version text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/klprotparse.h"
#include "analysis/line_table.h"
#include "support/test_state.h"
#include "support/transcript_builder.h"

namespace klreport_test {

// CDI line of ranges B to F and of the second set: limit (4 bytes), slope,
// base, gain.
inline std::string cdi20(std::uint32_t limit, std::uint16_t slope, std::uint16_t base, std::uint16_t gain) {
  return cdi_line(limit, slope, base, gain);
}

// CDI line of range A: limit (2 bytes), slope, base, gain.
inline std::string cdi16(std::uint16_t limit, std::uint16_t slope, std::uint16_t base, std::uint16_t gain) {
  return hex_le(limit, 2) + hex_le(slope, 2) + hex_le(base, 2) + hex_le(gain, 2);
}

// Rows 0 .. n-1 of the line table hold `lines`, NUL-padded as the driver
// leaves them.
inline void load_line_table(const std::vector<std::string>& lines) {
  if (lines.size() > klreport::kMaxLines) throw std::length_error("too many lines");
  for (std::size_t r = 0; r < lines.size(); ++r) {
    if (lines[r].size() >= klreport::kLineWidth) throw std::length_error("line too long");
    klreport_test::test_state().nLineRowsWritten = klreport::kMaxLines;  // written here, not by a split
    std::memset(klreport_test::test_state().D[r], 0, klreport::kLineWidth);
    std::memcpy(klreport_test::test_state().D[r], lines[r].data(), lines[r].size());
  }
}

// Every tube text passed to out_dev_cal_tube since the last clear.
inline std::vector<std::string> cal_tubes;
inline void record_cal_tube(klreport::run_state& /*s*/, const char* t) { cal_tubes.emplace_back(t); }

// A writer table with only the calibration-tube slot filled.
inline klreport::of_s tube_recorder() {
  cal_tubes.clear();
  klreport::of_s ofs{};
  ofs.out_dev_cal_tube = record_cal_tube;
  return ofs;
}

// The state analyse sets up, for firmware `fw_text`, reading `no_of_dls` rows.
// Filled in place: current_cds points into `a` itself.
inline void reset_analysis(klreport::analysis_s& a, const klreport::of_s* ofs, const std::string& fw_text,
                           std::size_t no_of_dls) {
  a = klreport::analysis_s{};
  a.st = &klreport_test::test_state();
  a.ofs = ofs;
  a.no_of_dls = static_cast<std::uint16_t>(no_of_dls);
  a.fw = fw_number(fw_text);
  a.current_cds = &a.cds[0];
  a.rate_scale = 64;
}

}  // namespace klreport_test
