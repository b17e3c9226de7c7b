/*
 * Adapts SQLite's C interface to the connection and statement interfaces that sql_store() builds a
 * store on. open_sqlite() opens and configures one connection and hands it over; SQL then runs
 * either directly through execute() or through statements that the connection prepares once and
 * keeps by their text. The library's functions are reached through a table filled at the first use
 * of sqlite(). Once a connection is open, a failing call ends in fail(), which turns the
 * connection's last error into a store_error and so must run before another call replaces that
 * error. Statements borrow the connection's handle and have to be finalized before it is closed.
 */
#include "history/sqlite_store.h"

#include <sqlite3.h>

#include <unordered_map>

#include "history/loaded_library.h"
#include "history/sql.h"

namespace klreport_history {
namespace {

// Long enough for another importer's readout to commit: a full detector
// memory merges in well under a second.
constexpr int kBusyMilliseconds = 60000;

// The client library's functions, loaded on first use.
struct sqlite_s {
  // decltype takes each signature from sqlite3.h without using the function itself, so the table
  // needs no link against the library. The leading :: is needed because the member has the same
  // name as the global function.
  decltype(&::sqlite3_bind_blob64) sqlite3_bind_blob64 = nullptr;
  decltype(&::sqlite3_bind_double) sqlite3_bind_double = nullptr;
  decltype(&::sqlite3_bind_int64) sqlite3_bind_int64 = nullptr;
  decltype(&::sqlite3_bind_null) sqlite3_bind_null = nullptr;
  decltype(&::sqlite3_bind_text64) sqlite3_bind_text64 = nullptr;
  decltype(&::sqlite3_busy_timeout) sqlite3_busy_timeout = nullptr;
  decltype(&::sqlite3_clear_bindings) sqlite3_clear_bindings = nullptr;
  decltype(&::sqlite3_close) sqlite3_close = nullptr;
  decltype(&::sqlite3_column_blob) sqlite3_column_blob = nullptr;
  decltype(&::sqlite3_column_bytes) sqlite3_column_bytes = nullptr;
  decltype(&::sqlite3_column_double) sqlite3_column_double = nullptr;
  decltype(&::sqlite3_column_int64) sqlite3_column_int64 = nullptr;
  decltype(&::sqlite3_column_type) sqlite3_column_type = nullptr;
  decltype(&::sqlite3_errmsg) sqlite3_errmsg = nullptr;
  decltype(&::sqlite3_exec) sqlite3_exec = nullptr;
  decltype(&::sqlite3_extended_errcode) sqlite3_extended_errcode = nullptr;
  decltype(&::sqlite3_extended_result_codes) sqlite3_extended_result_codes = nullptr;
  decltype(&::sqlite3_finalize) sqlite3_finalize = nullptr;
  decltype(&::sqlite3_free) sqlite3_free = nullptr;
  decltype(&::sqlite3_open_v2) sqlite3_open_v2 = nullptr;
  decltype(&::sqlite3_prepare_v3) sqlite3_prepare_v3 = nullptr;
  decltype(&::sqlite3_reset) sqlite3_reset = nullptr;
  decltype(&::sqlite3_step) sqlite3_step = nullptr;
};

// The local static is filled once, even when several threads arrive together. If an exception
// leaves the lambda, the table stays unset and the next call tries again.
const sqlite_s& sqlite() {
  static const sqlite_s loaded = [] {
    void* library = loaded_library(KLREPORT_SQLITE_SONAME, "libsqlite3-0");
    sqlite_s a;
    load_function(library, "sqlite3_bind_blob64", &a.sqlite3_bind_blob64);
    load_function(library, "sqlite3_bind_double", &a.sqlite3_bind_double);
    load_function(library, "sqlite3_bind_int64", &a.sqlite3_bind_int64);
    load_function(library, "sqlite3_bind_null", &a.sqlite3_bind_null);
    load_function(library, "sqlite3_bind_text64", &a.sqlite3_bind_text64);
    load_function(library, "sqlite3_busy_timeout", &a.sqlite3_busy_timeout);
    load_function(library, "sqlite3_clear_bindings", &a.sqlite3_clear_bindings);
    load_function(library, "sqlite3_close", &a.sqlite3_close);
    load_function(library, "sqlite3_column_blob", &a.sqlite3_column_blob);
    load_function(library, "sqlite3_column_bytes", &a.sqlite3_column_bytes);
    load_function(library, "sqlite3_column_double", &a.sqlite3_column_double);
    load_function(library, "sqlite3_column_int64", &a.sqlite3_column_int64);
    load_function(library, "sqlite3_column_type", &a.sqlite3_column_type);
    load_function(library, "sqlite3_errmsg", &a.sqlite3_errmsg);
    load_function(library, "sqlite3_exec", &a.sqlite3_exec);
    load_function(library, "sqlite3_extended_errcode", &a.sqlite3_extended_errcode);
    load_function(library, "sqlite3_extended_result_codes", &a.sqlite3_extended_result_codes);
    load_function(library, "sqlite3_finalize", &a.sqlite3_finalize);
    load_function(library, "sqlite3_free", &a.sqlite3_free);
    load_function(library, "sqlite3_open_v2", &a.sqlite3_open_v2);
    load_function(library, "sqlite3_prepare_v3", &a.sqlite3_prepare_v3);
    load_function(library, "sqlite3_reset", &a.sqlite3_reset);
    load_function(library, "sqlite3_step", &a.sqlite3_step);
    return a;
  }();
  return loaded;
}

// Does not return, which lets step() end on it without a value. The message is copied into the
// exception, so a handler may close the connection while the error travels up.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  // An extended code keeps its primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
  // & 0xFF is 5, SQLITE_BUSY. Comparing without the mask would miss such variants and report them
  // as final.
  const int code = sqlite().sqlite3_extended_errcode(db);
  // A lock that could not be had within the busy timeout: the whole
  // readout may simply run again.
  const bool retry = (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
  throw store_error{what + ": " + sqlite().sqlite3_errmsg(db), retry};
}

// One prepared statement, used in the order bind, step, read columns, reset. Parameters count from
// 1 and columns from 0, as in SQLite itself.
class sqlite_statement_s : public statement_i {
 public:
  sqlite_statement_s(sqlite3* db, const std::string& sql) : db_(db) {
    // PERSISTENT tells SQLite that the statement will be kept for long, which suits the
    // connection's cache. When preparing fails, s_ is left null, so nothing leaks although the
    // destructor of a half-built object does not run.
    if (sqlite().sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK) {
      fail(db, "SQLite could not prepare a statement");
    }
  }
  ~sqlite_statement_s() override { sqlite().sqlite3_finalize(s_); }

  void bind(int at, std::int64_t value) override { check(sqlite().sqlite3_bind_int64(s_, at, value)); }
  void bind(int at, double value) override { check(sqlite().sqlite3_bind_double(s_, at, value)); }
  void bind_null(int at) override { check(sqlite().sqlite3_bind_null(s_, at)); }
  void bind(int at, const std::string& text) override {
    // TRANSIENT makes SQLite take its own copy, so the caller's string may be gone by the time
    // step() runs. The explicit length keeps NUL bytes inside the text.
    check(sqlite().sqlite3_bind_text64(s_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  void bind_blob(int at, const std::string& bytes) override {
    // data() is not null even for an empty string, so empty bytes are stored as a zero-length blob
    // and not as NULL.
    check(sqlite().sqlite3_bind_blob64(s_, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  }
  // True means a row is ready and its columns can be read until the next step() or reset(); false
  // means the statement has run to its end.
  bool step() override {
    const int code = sqlite().sqlite3_step(s_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail(db_, "SQLite");
  }
  // A NULL column reads as 0 here and in real(); only null() tells the two apart.
  std::int64_t integer(int column) override { return sqlite().sqlite3_column_int64(s_, column); }
  double real(int column) override { return sqlite().sqlite3_column_double(s_, column); }
  // Ask this before reading the column: SQLite leaves the reported type undefined once a read has
  // converted the value.
  bool null(int column) override { return sqlite().sqlite3_column_type(s_, column) == SQLITE_NULL; }
  std::string text(int column) override {
    // Reading as a blob serves text and blob columns alike, without a conversion. The pointer is
    // fetched before the size, the order SQLite asks for, and it is null for NULL and for a
    // zero-length blob; both come back as an empty string.
    const void* bytes = sqlite().sqlite3_column_blob(s_, column);
    const int n = sqlite().sqlite3_column_bytes(s_, column);
    return bytes == nullptr ? std::string() : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(n));
  }
  void reset() override {
    // The result is ignored because it only repeats an error that step() has already thrown.
    // Resetting keeps the bound values, so they are cleared separately; otherwise a parameter left
    // unbound next time would carry the old value.
    sqlite().sqlite3_reset(s_);
    sqlite().sqlite3_clear_bindings(s_);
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
    // NOMUTEX drops SQLite's own lock on the connection: two threads must not use it at the same
    // time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite().sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // A failed open usually still yields a handle, which holds the message and must be closed.
      // The text is copied first because closing frees it.
      const std::string message = db_ != nullptr ? sqlite().sqlite3_errmsg(db_) : "out of memory";
      sqlite().sqlite3_close(db_);
      db_ = nullptr;
      throw store_error{"SQLite: " + message, false};
    }
    sqlite().sqlite3_busy_timeout(db_, kBusyMilliseconds);
    sqlite().sqlite3_extended_result_codes(db_, 1);
    try {
      // WAL: readers go on while one importer writes; NORMAL sync is
      // durable across a crash of the process, and a power cut loses at
      // most the last readouts, which a re-import brings back.
      execute("PRAGMA journal_mode = WAL");
      execute("PRAGMA synchronous = NORMAL");
      // SQLite holds this setting per connection and ignores a change inside a transaction, so it
      // is made at every open, before any begin().
      execute("PRAGMA foreign_keys = ON");
    } catch (...) {
      // The destructor does not run for an object whose constructor throws, so the handle has to
      // be closed here.
      sqlite().sqlite3_close(db_);
      throw;
    }
  }
  ~sqlite_connection_s() override {
    // Members are destroyed only after this body, which would be too late: sqlite3_close() refuses
    // a connection that still has statements, and the handle would leak.
    statements_.clear();
    sqlite().sqlite3_close(db_);
  }

  // The same text gives the same statement object, so a caller must reset it when done and cannot
  // interleave two uses of one text. The reference stays valid as the map grows, since the
  // statements live behind pointers. Entries stay until the connection closes, so values belong in
  // parameters, not in the text.
  statement_i& prepare(const std::string& sql) override {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      found = statements_.emplace(sql, std::make_unique<sqlite_statement_s>(db_, sql)).first;
    }
    return *found->second;
  }

  void execute(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite().sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // This copy of the message belongs to the caller and is freed unused; fail() reads the text
      // from the connection.
      sqlite().sqlite3_free(error);
      fail(db_, "SQLite");
    }
  }

  // IMMEDIATE: the write lock from the start, so that two importers wait
  // for each other at BEGIN rather than fail at their first write.
  void begin() override { execute("BEGIN IMMEDIATE"); }
  // With exactly this type the column is SQLite's rowid, so an insert that leaves it out is given
  // an id.
  const char* id_type() const override { return "INTEGER PRIMARY KEY"; }
  const char* blob_type() const override { return "BLOB"; }
  // Such a table is stored in the order of its primary key, so a range of keys is read in one
  // sweep; it must declare a primary key.
  const char* rows_suffix() const override { return " WITHOUT ROWID"; }
  bool has_table(const std::string& name) override {
    statement_i& s = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(1, name);
    const bool there = s.step();
    // The statement is shared through the cache, and one left standing on a row would keep its
    // read open.
    s.reset();
    return there;
  }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<sqlite_statement_s>> statements_;
};

}  // namespace

// Creates the file if it does not exist. When opening fails, the store_error is thrown before
// sql_store() is reached.
std::unique_ptr<store_i> open_sqlite(const std::string& path) {
  return sql_store(std::make_unique<sqlite_connection_s>(path));
}

}  // namespace klreport_history
