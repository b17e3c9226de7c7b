// The history on a PostgreSQL server, through the system's libpq: one
// transaction per readout, rows inserted in key order with ON CONFLICT DO
// NOTHING and then compared, a transaction that loses a deadlock or a
// serialization conflict run again.
#pragma once

#include <memory>
#include <string>

#include "history/store.h"

namespace klreport_history {

// `url` is a postgresql:// URL; the password comes from PGPASSWORD,
// ~/.pgpass or a service file. A URL that holds one is warned about in
// `warning`: it shows in the process list.
std::unique_ptr<store_i> open_postgresql(const std::string& url, std::string* warning);

}  // namespace klreport_history
