// A database connection as the history's one SQL store uses it: statements
// with "?" parameters, bound by position from 1, stepped row by row. SQLite
// and PostgreSQL each give one (sqlite_store.cpp, pg_store.cpp); the SQL is
// the same for both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "history/store.h"

namespace klreport_history {

class statement_i {
 public:
  virtual ~statement_i() = default;
  virtual void bind(int at, std::int64_t value) = 0;
  virtual void bind(int at, double value) = 0;
  virtual void bind_null(int at) = 0;
  virtual void bind(int at, const std::string& text) = 0;
  virtual void bind_blob(int at, const std::string& bytes) = 0;
  // Runs the statement on the first call after binding; true while a row
  // of its result is there to read.
  virtual bool step() = 0;
  virtual std::int64_t integer(int column) = 0;  // from 0
  virtual double real(int column) = 0;
  virtual bool null(int column) = 0;
  virtual std::string text(int column) = 0;
  // Ends the run, keeping the statement for the next.
  virtual void reset() = 0;
};

class connection_i {
 public:
  virtual ~connection_i() = default;
  // A statement prepared once per text and kept.
  virtual statement_i& prepare(const std::string& sql) = 0;
  virtual void execute(const std::string& sql) = 0;
  // The write transaction of one readout.
  virtual void begin() = 0;
  // The transaction that lays out the schema, apart from every other.
  virtual void begin_schema() { begin(); }
  // The type of an identity key and of bytes, for the schema.
  virtual const char* id_type() const = 0;
  virtual const char* blob_type() const = 0;
  virtual const char* rows_suffix() const = 0;  // SQLite: " WITHOUT ROWID"
  virtual bool has_table(const std::string& name) = 0;
};

// The store over a connection: lays out the schema on first use.
std::unique_ptr<store_i> sql_store(std::unique_ptr<connection_i> connection);

}  // namespace klreport_history
