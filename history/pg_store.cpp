#include "history/pg_store.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "history/sql.h"

namespace klreport_history {
namespace {

constexpr unsigned kBytea = 17;  // the type oid of bytea

// A deadlock or a serialization failure: the server undid the transaction
// and it may run again; so may a readout whose hash another importer
// stored meanwhile (the next attempt finds it imported).
bool may_retry(const char* state) {
  return state != nullptr &&
         (std::strcmp(state, "40P01") == 0 || std::strcmp(state, "40001") == 0 || std::strcmp(state, "23505") == 0);
}

[[noreturn]] void fail(PGresult* result, PGconn* db) {
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(db);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  const bool retry = may_retry(state);
  PQclear(result);
  throw store_error{"PostgreSQL: " + message, retry};
}

// "?" parameters numbered as the server wants them: $1, $2, ...
std::string numbered(const std::string& sql) {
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

class pg_statement_s : public statement_i {
 public:
  pg_statement_s(PGconn* db, std::string name, const std::string& sql) : db_(db), name_(std::move(name)) {
    PGresult* r = PQprepare(db, name_.c_str(), numbered(sql).c_str(), 0, nullptr);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) fail(r, db);
    PQclear(r);
  }
  ~pg_statement_s() override { PQclear(result_); }

  void bind(int at, std::int64_t value) override { set(at, std::to_string(value), false); }
  void bind(int at, double value) override {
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

  bool step() override {
    if (result_ == nullptr) run();
    if (row_ >= PQntuples(result_)) return false;
    ++row_;
    return true;
  }
  std::int64_t integer(int column) override { return std::strtoll(value(column), nullptr, 10); }
  double real(int column) override { return std::strtod(value(column), nullptr); }
  bool null(int column) override { return PQgetisnull(result_, row_ - 1, column) != 0; }
  std::string text(int column) override {
    if (PQftype(result_, column) != kBytea) return value(column);
    std::size_t n = 0;
    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value(column)), &n);
    if (bytes == nullptr) throw store_error{"PostgreSQL: out of memory", false};
    std::string out(reinterpret_cast<const char*>(bytes), n);
    PQfreemem(bytes);
    return out;
  }
  void reset() override {
    PQclear(result_);
    result_ = nullptr;
    row_ = 0;
    values_.clear();
    nulls_.clear();
    binary_.clear();
  }

 private:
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
    std::vector<const char*> pointers(n);
    std::vector<int> lengths(n), formats(n);
    for (std::size_t i = 0; i < n; ++i) {
      pointers[i] = nulls_[i] ? nullptr : values_[i].data();
      lengths[i] = static_cast<int>(values_[i].size());
      formats[i] = binary_[i] ? 1 : 0;
    }
    result_ =
        PQexecPrepared(db_, name_.c_str(), static_cast<int>(n), pointers.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(result_);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      PGresult* failed = result_;
      result_ = nullptr;
      fail(failed, db_);
    }
  }
  const char* value(int column) { return PQgetvalue(result_, row_ - 1, column); }

  PGconn* db_;
  std::string name_;
  PGresult* result_ = nullptr;
  int row_ = 0;
  std::vector<std::string> values_;
  std::vector<bool> nulls_, binary_;
};

class pg_connection_s : public connection_i {
 public:
  explicit pg_connection_s(const std::string& url) {
    db_ = PQconnectdb(url.c_str());
    if (db_ == nullptr || PQstatus(db_) != CONNECTION_OK) {
      std::string message = db_ != nullptr ? PQerrorMessage(db_) : "out of memory";
      while (!message.empty() && message.back() == '\n') message.pop_back();
      PQfinish(db_);
      throw store_error{"PostgreSQL: " + message, false};
    }
    // The detector's texts are 8-bit, Latin-1: the server converts them to
    // its own encoding and back, byte for byte.
    execute("SET client_encoding TO 'LATIN1'");
    execute("SET client_min_messages TO WARNING");
  }
  ~pg_connection_s() override {
    statements_.clear();
    PQfinish(db_);
  }

  statement_i& prepare(const std::string& sql) override {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      const std::string name = "klreport_" + std::to_string(statements_.size());
      found = statements_.emplace(sql, std::make_unique<pg_statement_s>(db_, name, sql)).first;
    }
    return *found->second;
  }

  void execute(const std::string& sql) override {
    PGresult* r = PQexec(db_, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r, db_);
    PQclear(r);
  }

  void begin() override { execute("BEGIN"); }
  // Two importers meeting an empty database: one lays the schema out, the
  // other waits and then finds it.
  void begin_schema() override {
    begin();
    execute("SELECT pg_advisory_xact_lock(7170251)");
  }
  const char* id_type() const override { return "BIGSERIAL PRIMARY KEY"; }
  const char* blob_type() const override { return "BYTEA"; }
  const char* rows_suffix() const override { return ""; }
  bool has_table(const std::string& name) override {
    statement_i& s =
        prepare("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ?");
    s.bind(1, name);
    const bool there = s.step();
    s.reset();
    return there;
  }

 private:
  PGconn* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<pg_statement_s>> statements_;
};

bool url_has_password(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr) return false;
  bool has = false;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr && o->val[0] != '\0') has = true;
  }
  PQconninfoFree(options);
  return has;
}

}  // namespace

std::unique_ptr<store_i> open_postgresql(const std::string& url, std::string* warning) {
  if (url_has_password(url) && warning != nullptr) {
    *warning =
        "the URL holds a password, which other users can see in the process list; "
        "give it in PGPASSWORD, ~/.pgpass or a service file";
  }
  return sql_store(std::make_unique<pg_connection_s>(url));
}

}  // namespace klreport_history
