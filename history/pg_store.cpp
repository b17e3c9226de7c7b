/*
 * Talks to a PostgreSQL server through libpq functions looked up at run time, and presents them as
 * the connection and statements that sql_store works on. A pg_connection_s keeps one prepared
 * statement per SQL text. A pg_statement_s gathers bound values, sends them at the first step()
 * and hands out rows of the buffered result until reset(). A failed query ends in fail(), which
 * frees the result and judges by the SQLSTATE whether the transaction may run again; the merge
 * acts on that flag.
 */
#include "history/pg_store.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "history/loaded_library.h"
#include "history/sql.h"

namespace klreport_history {
namespace {

constexpr unsigned kBytea = 17;  // the type oid of bytea

// The client library's functions, loaded on first use.
struct pq_s {
  // The types come from libpq-fe.h by decltype, which only names the functions and so needs no
  // link to the library.
  decltype(&::PQclear) PQclear = nullptr;
  decltype(&::PQconnectdb) PQconnectdb = nullptr;
  decltype(&::PQconninfoFree) PQconninfoFree = nullptr;
  decltype(&::PQconninfoParse) PQconninfoParse = nullptr;
  decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
  decltype(&::PQexec) PQexec = nullptr;
  decltype(&::PQexecPrepared) PQexecPrepared = nullptr;
  decltype(&::PQfinish) PQfinish = nullptr;
  decltype(&::PQfreemem) PQfreemem = nullptr;
  decltype(&::PQftype) PQftype = nullptr;
  decltype(&::PQgetisnull) PQgetisnull = nullptr;
  decltype(&::PQgetvalue) PQgetvalue = nullptr;
  decltype(&::PQntuples) PQntuples = nullptr;
  decltype(&::PQprepare) PQprepare = nullptr;
  decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
  decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
  decltype(&::PQresultStatus) PQresultStatus = nullptr;
  decltype(&::PQstatus) PQstatus = nullptr;
  decltype(&::PQunescapeBytea) PQunescapeBytea = nullptr;
};

// The static is filled once, on the first call, even with several threads. When the library or a
// function is missing, the exception leaves it unset and the next call tries again.
const pq_s& pq() {
  static const pq_s loaded = [] {
    void* library = loaded_library(KLREPORT_PQ_SONAME, "libpq5");
    pq_s a;
    load_function(library, "PQclear", &a.PQclear);
    load_function(library, "PQconnectdb", &a.PQconnectdb);
    load_function(library, "PQconninfoFree", &a.PQconninfoFree);
    load_function(library, "PQconninfoParse", &a.PQconninfoParse);
    load_function(library, "PQerrorMessage", &a.PQerrorMessage);
    load_function(library, "PQexec", &a.PQexec);
    load_function(library, "PQexecPrepared", &a.PQexecPrepared);
    load_function(library, "PQfinish", &a.PQfinish);
    load_function(library, "PQfreemem", &a.PQfreemem);
    load_function(library, "PQftype", &a.PQftype);
    load_function(library, "PQgetisnull", &a.PQgetisnull);
    load_function(library, "PQgetvalue", &a.PQgetvalue);
    load_function(library, "PQntuples", &a.PQntuples);
    load_function(library, "PQprepare", &a.PQprepare);
    load_function(library, "PQresultErrorField", &a.PQresultErrorField);
    load_function(library, "PQresultErrorMessage", &a.PQresultErrorMessage);
    load_function(library, "PQresultStatus", &a.PQresultStatus);
    load_function(library, "PQstatus", &a.PQstatus);
    load_function(library, "PQunescapeBytea", &a.PQunescapeBytea);
    return a;
  }();
  return loaded;
}

// A server's message on one line.
std::string one_line(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  // Indentation after a break goes with it: "a\n\tb\n" becomes "a; b", the last break having been
  // trimmed above.
  for (std::size_t at = message.find("\n"); at != std::string::npos; at = message.find("\n", at)) {
    std::size_t end = at + 1;
    while (end < message.size() && (message[end] == '\t' || message[end] == ' ')) ++end;
    message.replace(at, end - at, "; ");
  }
  return message;
}

// A deadlock or a serialization failure: the server undid the transaction
// and it may run again; so may a readout whose hash another importer
// stored meanwhile (the next attempt finds it imported).
bool may_retry(const char* state) {
  // A null state, as when there is no result to ask, is not retried.
  return state != nullptr &&
         (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0 || std::strcmp(state, "23505") == 0);
}

// Takes over `result` and frees it. `state` points into it, so the retry decision and the copy of
// the message come before PQclear; without a result the connection's own message is used.
[[noreturn]] void fail(PGresult* result, PGconn* db) {
  const char* state = result != nullptr ? pq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = result != nullptr ? pq().PQresultErrorMessage(result) : pq().PQerrorMessage(db);
  message = one_line(message);
  const bool retry = may_retry(state);
  pq().PQclear(result);
  throw store_error{"PostgreSQL: " + message, retry};
}

// "?" parameters numbered as the server wants them: $1, $2, ...
std::string numbered(const std::string& sql) {
  // Every question mark counts, even one inside a quoted literal, so the SQL may use it for
  // parameters only: "a = ? AND b = ?" becomes "a = $1 AND b = $2".
  std::string out;
  int n = 0;
  for (const char c : sql) {
    if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

// Goes from binding to reading at the first step(), and back at reset(). That drops the bound
// values as well, so each parameter must be bound again before the next run.
class pg_statement_s : public statement_i {
 public:
  // No parameter types are given, which leaves the server to infer them from the SQL.
  pg_statement_s(PGconn* db, std::string name, const std::string& sql) : db_(db), name_(std::move(name)) {
    PGresult* r = pq().PQprepare(db, name_.c_str(), numbered(sql).c_str(), 0, nullptr);
    if (pq().PQresultStatus(r) != PGRES_COMMAND_OK) fail(r, db);
    pq().PQclear(r);
  }
  ~pg_statement_s() override { pq().PQclear(result_); }

  // Numbers travel as text and are converted by the server.
  void bind(int at, std::int64_t value) override { set(at, std::to_string(value), false); }
  void bind(int at, double value) override {
    // 17 significant digits bring a double back exactly; the longest such text, 24 characters,
    // fits easily.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    set(at, text, false);
  }
  void bind_null(int at) override {
    grow(at);
    nulls_[at - 1] = true;
  }
  void bind(int at, const std::string& text) override { set(at, text, false); }
  void bind_blob(int at, const std::string& bytes) override { set(at, bytes, true); }

  // row_ counts the rows stepped to, so it is 1 on the first row and the readers use row_ - 1. A
  // command without rows runs and returns false. Past the last row it goes on returning false
  // without running again.
  bool step() override {
    if (result_ == nullptr) run();
    if (row_ >= pq().PQntuples(result_)) return false;
    ++row_;
    return true;
  }
  // libpq gives an SQL null as an empty string, which reads as 0 here and in real(); only null()
  // tells the two apart.
  std::int64_t integer(int column) override { return std::strtoll(value(column), nullptr, 10); }
  double real(int column) override { return std::strtod(value(column), nullptr); }
  bool null(int column) override { return pq().PQgetisnull(result_, row_ - 1, column) != 0; }
  // Results arrive in text form, where bytea is escaped. The unescaped buffer belongs to libpq and
  // is copied by length, so that zero bytes survive, then freed.
  std::string text(int column) override {
    if (pq().PQftype(result_, column) != kBytea) return value(column);
    std::size_t n = 0;
    unsigned char* bytes = pq().PQunescapeBytea(reinterpret_cast<const unsigned char*>(value(column)), &n);
    if (bytes == nullptr) throw store_error{"PostgreSQL: out of memory", false};
    std::string out(reinterpret_cast<const char*>(bytes), n);
    pq().PQfreemem(bytes);
    return out;
  }
  void reset() override {
    pq().PQclear(result_);
    result_ = nullptr;
    row_ = 0;
    values_.clear();
    nulls_.clear();
    binary_.clear();
  }

 private:
  // Positions count from 1 and may be bound in any order; a slot that was skipped is sent as an
  // empty text, not as null.
  void grow(int at) {
    const std::size_t n = static_cast<std::size_t>(at);
    if (values_.size() < n) {
      values_.resize(n);
      nulls_.resize(n, false);
      binary_.resize(n, false);
    }
  }
  void set(int at, const std::string& value, bool binary) {
    grow(at);
    values_[at - 1] = value;
    nulls_[at - 1] = false;
    binary_[at - 1] = binary;
  }
  void run() {
    const std::size_t n = values_.size();
    // These point into values_, which must not change until the call returns.
    std::vector<const char*> pointers(n);
    std::vector<int> lengths(n), formats(n);
    for (std::size_t i = 0; i < n; ++i) {
      pointers[i] = nulls_[i] ? nullptr : values_[i].data();
      lengths[i] = static_cast<int>(values_[i].size());
      // Only blobs go in binary form, where the length counts; for text the server ignores it and
      // relies on the terminating zero.
      formats[i] = binary_[i] ? 1 : 0;
    }
    result_ = pq().PQexecPrepared(db_, name_.c_str(), static_cast<int>(n), pointers.data(), lengths.data(),
                                  formats.data(), 0);
    const ExecStatusType status = pq().PQresultStatus(result_);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      // Detached first, because fail() frees the result and the destructor would free it a second
      // time.
      PGresult* failed = result_;
      result_ = nullptr;
      fail(failed, db_);
    }
  }
  // Needs a current row, so step() must have returned true; the pointer is good until the result
  // is cleared.
  const char* value(int column) { return pq().PQgetvalue(result_, row_ - 1, column); }

  PGconn* db_;
  std::string name_;
  PGresult* result_ = nullptr;
  int row_ = 0;
  std::vector<std::string> values_;
  std::vector<bool> nulls_, binary_;
};

// Owns the connection and the statements prepared on it.
class pg_connection_s : public connection_i {
 public:
  explicit pg_connection_s(const std::string& url) {
    db_ = pq().PQconnectdb(url.c_str());
    if (db_ == nullptr || pq().PQstatus(db_) != CONNECTION_OK) {
      std::string message = db_ != nullptr ? pq().PQerrorMessage(db_) : "out of memory";
      // Even a failed PQconnectdb hands back an object to free, which is why the message is copied
      // out first.
      pq().PQfinish(db_);
      throw store_error{"PostgreSQL: " + one_line(message), false};
    }
    // The detector's texts are 8-bit, Latin-1: the server converts them to
    // its own encoding and back, byte for byte.
    execute("SET client_encoding TO 'LATIN1'");
    // Without this, notices such as "already exists, skipping" would be printed to standard error
    // by libpq.
    execute("SET client_min_messages TO WARNING");
  }
  ~pg_connection_s() override {
    // The statements hold results and the bare connection pointer, so they go before it.
    statements_.clear();
    pq().PQfinish(db_);
  }

  // The same text yields the same object, with any result it still holds, so users reset() it when
  // done. The reference stays good as the map grows, since it points to a separate allocation.
  statement_i& prepare(const std::string& sql) override {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      // Statements are not dropped before the destructor, so the map's size is an unused number:
      // klreport_0, klreport_1 and so on.
      const std::string name = "klreport_" + std::to_string(statements_.size());
      found = statements_.emplace(sql, std::make_unique<pg_statement_s>(db_, name, sql)).first;
    }
    return *found->second;
  }

  // For SQL without parameters. Rows are accepted and thrown away, which the SELECT in
  // begin_schema needs.
  void execute(const std::string& sql) override {
    PGresult* r = pq().PQexec(db_, sql.c_str());
    const ExecStatusType status = pq().PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r, db_);
    pq().PQclear(r);
  }

  void begin() override { execute("BEGIN"); }
  // Two importers meeting an empty database: one lays the schema out, the
  // other waits and then finds it.
  void begin_schema() override {
    // The lock belongs to the transaction, so BEGIN must come first and commit or rollback
    // releases it.
    begin();
    execute("SELECT pg_advisory_xact_lock(7170251)");
  }
  const char* id_type() const override { return "BIGSERIAL PRIMARY KEY"; }
  const char* blob_type() const override { return "BYTEA"; }
  // Each later readout of a row sets its latest readout: room on the page
  // lets the server update it in place (no index holds that column) and
  // prune the old version, instead of spreading every row over new pages.
  const char* rows_suffix() const override { return " WITH (fillfactor = 50)"; }
  bool has_table(const std::string& name) override {
    statement_i& s =
        prepare("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?");
    s.bind(1, name);
    const bool there = s.step();
    // The statement is cached: without the reset the next call would go on reading this old
    // result.
    s.reset();
    return there;
  }

 private:
  PGconn* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<pg_statement_s>> statements_;
};

// Leaves the parsing to libpq, so a password is found both before the host and among the URL's
// parameters. A URL it cannot parse counts as having none.
bool url_has_password(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = pq().PQconninfoParse(url.c_str(), &error);
  pq().PQfreemem(error);
  if (options == nullptr) return false;
  bool has = false;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && o->val[0] != '\0') has = true;
  }
  pq().PQconninfoFree(options);
  return has;
}

}  // namespace

// The check precedes the connection, so the warning is set even when connecting throws.
std::unique_ptr<store_i> open_postgresql(const std::string& url, std::string* warning) {
  if (url_has_password(url) && warning != nullptr) {
    *warning =
        "the URL holds a password, which other users can see in the process list; "
        "give it in PGPASSWORD, ~/.pgpass or a service file";
  }
  return sql_store(std::make_unique<pg_connection_s>(url));
}

}  // namespace klreport_history
