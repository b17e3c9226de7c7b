// Firmware generations of the detector. The firmware version number is the
// float value of the version text, widened to double; each constant here lies
// between two real version numbers, so no accepted text lands on one. A NaN
// version fails every "below" and every "above" test.
#pragma once

namespace klreport::fw {

constexpr double kOldestReadable = 1.985;    // older version lines are refused
constexpr double kNewerRecords = 5.99;       // the newer record set
constexpr double kDumpline6 = 6.0055;        // log dumped alone, 32 bytes a line
constexpr double kCalibrationData = 6.0115;  // above: "c" section; below: built-in tables
constexpr double kSerialInVersion = 6.0195;  // version suffix, S/N, size, date, time
constexpr double kCalRangeB = 6.0205;        // calibration header layouts B .. F
constexpr double kCalRangeC = 6.0615;
constexpr double kCalRangeD = 6.0805;
constexpr double kSoftCal = 6.9;           // validity flag, rate scale 512, hardware
                                           // field, diagnostic records, no "eodm"
constexpr double kCalRangeF = 7.0005;      // adjust value; stopped index, 6-byte timestamps
constexpr double kSecondCalSet = 7.08;     // above: second set, set changes in the log
constexpr double kHwSection = 7.0215;      // above: "h" section instead of the field
constexpr double kStatusSection = 7.0225;  // above: "s" section

}  // namespace klreport::fw
