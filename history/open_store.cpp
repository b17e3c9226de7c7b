/*
 * Chooses the store by the prefix of its name; a build without PostgreSQL refuses such URLs
 * instead of taking them for SQLite paths.
 */
#include "history/open_store.h"

#include "history/pg_store.h"
#include "history/sqlite_store.h"

namespace klreport_history {

// rfind from position 0 can match only at the start; the prefixes are case-sensitive.
bool is_postgresql(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

#if KLREPORT_HISTORY_POSTGRESQL
bool has_postgresql() { return true; }
#else
bool has_postgresql() { return false; }
#endif

std::unique_ptr<store_i> open_store(const std::string& db, std::string* warning) {
  if (!is_postgresql(db)) return open_sqlite(db);
#if KLREPORT_HISTORY_POSTGRESQL
  return open_postgresql(db, warning);
#else
  (void)warning;
  throw store_error{"this klreport was built without PostgreSQL (libpq-dev): " + db + " cannot be opened", false};
#endif
}

}  // namespace klreport_history
