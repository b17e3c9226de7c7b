#include "cli/sections.h"

#include <klreport/klreport_c.h>

namespace klreport_cli {
namespace {

void note_valid_bytes(void* user, uint16_t /*count*/) { *static_cast<bool*>(user) = true; }

}  // namespace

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
