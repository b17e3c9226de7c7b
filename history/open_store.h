// The store a --db argument names: "postgresql://..." or "postgres://..." a
// PostgreSQL server, anything else the path of a SQLite file.
#pragma once

#include <memory>
#include <string>

#include "history/store.h"

namespace klreport_history {

// Opens (and on first use lays out) the store; throws store_error. A
// warning for the user, such as a password in a URL, goes to `warning`.
std::unique_ptr<store_i> open_store(const std::string& db, std::string* warning);

bool is_postgresql(const std::string& db);

// Whether this build has the PostgreSQL store.
bool has_postgresql();

}  // namespace klreport_history
