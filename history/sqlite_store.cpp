#include "history/sqlite_store.h"

#include <sqlite3.h>

#include <unordered_map>

#include "history/sql.h"

namespace klreport_history {
namespace {

// Long enough for another importer's readout to commit: a full detector
// memory merges in well under a second.
constexpr int kBusyMilliseconds = 60000;

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  const int code = sqlite3_extended_errcode(db);
  // A lock that could not be had within the busy timeout: the whole
  // readout may simply run again.
  const bool retry = (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
  throw store_error{what + ": " + sqlite3_errmsg(db), retry};
}

class sqlite_statement_s : public statement_i {
 public:
  sqlite_statement_s(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK) {
      fail(db, "SQLite could not prepare a statement");
    }
  }
  ~sqlite_statement_s() override { sqlite3_finalize(s_); }

  void bind(int at, std::int64_t value) override { check(sqlite3_bind_int64(s_, at, value)); }
  void bind(int at, double value) override { check(sqlite3_bind_double(s_, at, value)); }
  void bind_null(int at) override { check(sqlite3_bind_null(s_, at)); }
  void bind(int at, const std::string& text) override {
    check(sqlite3_bind_text64(s_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void bind_blob(int at, const std::string& bytes) override {
    check(sqlite3_bind_blob64(s_, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  }
  bool step() override {
    const int code = sqlite3_step(s_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail(db_, "SQLite");
  }
  std::int64_t integer(int column) override { return sqlite3_column_int64(s_, column); }
  double real(int column) override { return sqlite3_column_double(s_, column); }
  bool null(int column) override { return sqlite3_column_type(s_, column) == SQLITE_NULL; }
  std::string text(int column) override {
    const void* bytes = sqlite3_column_blob(s_, column);
    const int n = sqlite3_column_bytes(s_, column);
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(n));
  }
  void reset() override {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

 private:
  void check(int code) {
    if (code != SQLITE_OK) fail(db_, "SQLite could not bind a value");
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

class sqlite_connection_s : public connection_i {
 public:
  explicit sqlite_connection_s(const std::string& path) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw store_error{path + ": " + message, false};
    }
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    sqlite3_extended_result_codes(db_, 1);
    try {
      // WAL: readers go on while one importer writes; NORMAL sync is
      // durable across a crash of the process, and a power cut loses at
      // most the last readouts, which a re-import brings back.
      execute("PRAGMA journal_mode = WAL");
      execute("PRAGMA synchronous = NORMAL");
      execute("PRAGMA foreign_keys = ON");
    } catch (...) {
      sqlite3_close(db_);
      throw;
    }
  }
  ~sqlite_connection_s() override {
    statements_.clear();
    sqlite3_close(db_);
  }

  statement_i& prepare(const std::string& sql) override {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      found = statements_.emplace(sql, std::make_unique<sqlite_statement_s>(db_, sql)).first;
    }
    return *found->second;
  }

  void execute(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      sqlite3_free(error);
      fail(db_, "SQLite");
    }
  }

  // IMMEDIATE: the write lock from the start, so that two importers wait
  // for each other at BEGIN rather than fail at their first write.
  void begin() override { execute("BEGIN IMMEDIATE"); }
  const char* id_type() const override { return "INTEGER PRIMARY KEY"; }
  const char* blob_type() const override { return "BLOB"; }
  const char* rows_suffix() const override { return " WITHOUT ROWID"; }
  bool has_table(const std::string& name) override {
    statement_i& s = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, name);
    const bool there = s.step();
    s.reset();
    return there;
  }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<sqlite_statement_s>> statements_;
};

}  // namespace

std::unique_ptr<store_i> open_sqlite(const std::string& path) {
  return sql_store(std::make_unique<sqlite_connection_s>(path));
}

}  // namespace klreport_history
