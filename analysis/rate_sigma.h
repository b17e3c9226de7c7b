// The counting uncertainty of a data row's dose rate.
#pragma once

#include <cstdint>

#include "analysis/klprotparse.h"

namespace klreport {

// One standard deviation of the dose rate convert_dr gives for `pulses` in
// `length` seconds, in uSv/h: the Poisson spread sqrt(N) of the pulses
// carried through the same conversion, |rate(N + sqrt(N)/2) - rate(N -
// sqrt(N)/2)|, on the table segment or calibration item that converted the
// row, taken as a smooth function of the pulses. A row of 0 pulses gets the
// spread of a row of 1 pulse: no count does not mean a rate known to be 0.
// -1 where the row has no rate, or the item's denominator reaches 0 within
// the spread.
float convert_dr_sigma(const analysis_s& a, std::uint64_t pulses, std::uint32_t length);

// convert_dr's rate and, in *sigma, convert_dr_sigma's uncertainty, from one
// rounded rate and one segment or item search.
float convert_dr_and_sigma(const analysis_s& a, std::uint64_t pulses, std::uint32_t length, float* sigma);

}  // namespace klreport
