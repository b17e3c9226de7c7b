#include "cli/sections.h"

#include <klreport/klreport_c.h>

namespace klreport_cli {
namespace {

// The device information arrives section by section: the version line gives
// the fields up to the dump time, "h" (where the firmware has it) the
// hardware information, "s" or its absence the status, the calibration the
// tube in it; the dump ends with the valid-byte count.
struct seen_s {
  bool field[KLREPORT_DEVICE_FIELDS] = {};
};

void note_field(void* user, int32_t field, const char* /*text*/, size_t /*length*/) {
  if (field >= 0 && field < KLREPORT_DEVICE_FIELDS) static_cast<seen_s*>(user)->field[field] = true;
}

void note_valid_bytes(void* user, uint16_t /*count*/) { *static_cast<bool*>(user) = true; }

}  // namespace

section_E unfinished_section(const std::string& transcript) {
  seen_s seen;
  klreport_records records{};
  records.size = sizeof records;
  records.device = note_field;
  klreport_read(transcript.data(), transcript.size(), 0, &records, &seen, nullptr);
  if (!seen.field[KLREPORT_DUMP_INFO]) return section_E::version;
  if (!seen.field[KLREPORT_STATUS]) return seen.field[KLREPORT_HW_INFO] ? section_E::status : section_E::hardware;
  if (!seen.field[KLREPORT_CAL_TUBE]) return section_E::calibration;
  return section_E::dump;
}

bool reached_log(const std::string& transcript) {
  // The dump reader reports the valid-byte count once every dump line has
  // verified, just before the record walk.
  bool reached = false;
  klreport_records records{};
  records.size = sizeof records;
  records.valid_bytes = note_valid_bytes;
  klreport_read(transcript.data(), transcript.size(), 0, &records, &reached, nullptr);
  return reached;
}

}  // namespace klreport_cli
