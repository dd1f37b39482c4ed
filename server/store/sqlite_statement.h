// Prepared SQLite statements: prepared once per connection and SQL text, always run with bound
// parameters, reset after each use.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/util/text_keyed_map.h"

namespace sorabel::server::sqlite {

// The error of a failed call: StorageFull when the disk ran out, so that callers can make room.
[[noreturn]] void fail(int rc, const std::string& what);

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Prepared statements of one connection by their SQL text. A hash map looked up by view: no
// string is built and no long common prefixes are compared on every call.
class StatementCache {
 public:
  sqlite3_stmt* get(sqlite3* db, std::string_view sql);
  void clear() { statements_.clear(); }

 private:
  TextKeyedMap<std::unique_ptr<Statement>> statements_;
};

// One use of a cached statement: binds in order, steps, and resets on destruction.
class Query {
 public:
  Query(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(std::int64_t v);
  Query& bind(double v);
  Query& bind(std::string_view v);
  Query& bindBlob(std::string_view v);

  // True while a row is available.
  bool step();
  // Runs a statement that returns no rows; the result code, for UNIQUE checks.
  int exec();

  std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  double real(int col) { return sqlite3_column_double(stmt_, col); }
  std::string text(int col);
  std::string blob(int col);

 private:
  void check(int rc);

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int index_ = 0;
};

}  // namespace sorabel::server::sqlite
