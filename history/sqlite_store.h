// The history in a SQLite file, through the system's libsqlite3: WAL, a busy
// timeout, and one BEGIN IMMEDIATE transaction per readout, so that two
// importers of one file take turns and neither loses nor doubles a row.
#pragma once

#include <memory>
#include <string>

#include "history/store.h"

namespace klreport_history {

std::unique_ptr<store_i> open_sqlite(const std::string& path);

}  // namespace klreport_history
