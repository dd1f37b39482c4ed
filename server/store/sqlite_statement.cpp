#include "server/store/sqlite_statement.h"

#include "server/store/storage.h"
#include "server/store/storage_text.h"

namespace sorabel::server::sqlite {

void fail(int rc, const std::string& what) {
  if ((rc & 0xff) == SQLITE_FULL)
    throw StorageFull(what);
  throw StorageError(what);
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK) {
    throw StorageError(std::string("prepare: ") + sqlite3_errmsg(db));
  }
}

sqlite3_stmt* StatementCache::get(sqlite3* db, std::string_view sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end())
    it = statements_.emplace(std::string(sql), std::make_unique<Statement>(db, sql)).first;
  return it->second->get();
}

Query& Query::bind(std::int64_t v) {
  check(sqlite3_bind_int64(stmt_, ++index_, v));
  return *this;
}

Query& Query::bind(double v) {
  check(sqlite3_bind_double(stmt_, ++index_, v));
  return *this;
}

Query& Query::bind(std::string_view v) {
  std::string kept;
  if (hasNul(v)) {
    kept = withoutNul(v);
    v = kept;
  }
  check(sqlite3_bind_text64(stmt_, ++index_, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Query& Query::bindBlob(std::string_view v) {
  // A zero-length blob must still be non-NULL for the NOT NULL column.
  static const char empty = 0;
  check(sqlite3_bind_blob64(stmt_, ++index_, v.empty() ? &empty : v.data(), v.size(),
                            SQLITE_TRANSIENT));
  return *this;
}

bool Query::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc == SQLITE_DONE)
    return false;
  fail(rc, std::string("step: ") + sqlite3_errmsg(db_));
}

int Query::exec() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE)
    return SQLITE_DONE;
  if ((rc & 0xff) == SQLITE_CONSTRAINT)
    return rc;
  fail(rc, std::string("step: ") + sqlite3_errmsg(db_));
}

std::string Query::text(int col) {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

std::string Query::blob(int col) {
  auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, col));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
           : std::string();
}

void Query::check(int rc) {
  if (rc != SQLITE_OK)
    throw StorageError(std::string("bind: ") + sqlite3_errmsg(db_));
}

}  // namespace sorabel::server::sqlite
