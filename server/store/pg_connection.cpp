#include "server/store/pg_connection.h"

#include <libpq-fe.h>

#include <charconv>

#include <cstdlib>
#include "server/store/storage_text.h"

namespace sorabel::server {

PgParams& PgParams::add(std::int64_t v) {
  values_.push_back(std::to_string(v));
  binary_.push_back(0);
  return *this;
}

PgParams& PgParams::add(double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  values_.emplace_back(buf, ec == std::errc() ? end : buf);
  binary_.push_back(0);
  return *this;
}

PgParams& PgParams::add(std::string_view v) {
  if (hasNul(v))
    values_.push_back(withoutNul(v));
  else
    values_.emplace_back(v);
  binary_.push_back(0);
  return *this;
}

PgParams& PgParams::addBytes(std::string_view v) {
  values_.emplace_back(v);
  binary_.push_back(1);
  return *this;
}

void PgResult::clear(pg_result* r) {
  PQclear(r);
}

int PgResult::rows() const {
  return PQntuples(r_.get());
}

std::string PgResult::text(int row, int col) const {
  return std::string(PQgetvalue(r_.get(), row, col),
                     static_cast<std::size_t>(PQgetlength(r_.get(), row, col)));
}

std::int64_t PgResult::integer(int row, int col) const {
  return std::strtoll(PQgetvalue(r_.get(), row, col), nullptr, 10);
}

double PgResult::real(int row, int col) const {
  return std::strtod(PQgetvalue(r_.get(), row, col), nullptr);
}

std::string PgResult::bytes(int row, int col) const {
  std::size_t n = 0;
  unsigned char* raw =
      PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_.get(), row, col)), &n);
  if (!raw)
    throw StorageError("bytea: out of memory");
  std::string out(reinterpret_cast<const char*>(raw), n);
  PQfreemem(raw);
  return out;
}

std::int64_t PgResult::changed() const {
  return std::strtoll(PQcmdTuples(r_.get()), nullptr, 10);
}

PgConnection::PgConnection(const std::string& uri, const char* application) {
  // The URI is expanded in place; the fixed keys after it cannot be overridden by it.
  const char* keys[] = {"dbname", "application_name", "client_encoding", nullptr};
  const char* values[] = {uri.c_str(), application, "UTF8", nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = conn_ ? PQerrorMessage(conn_) : "out of memory";
    PQfinish(conn_);
    conn_ = nullptr;
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
      msg.pop_back();
    throw StorageError("cannot connect to " + redactedUri(uri) + ": " + msg);
  }
  // Notices ("relation already exists, skipping" from an idempotent migration step) are not
  // errors and would only clutter the service's log.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() {
  PQfinish(conn_);
}

PgResult PgConnection::check(pg_result* r, const std::string& what) {
  PgResult result(r);
  auto status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    std::string msg = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
      msg.pop_back();
    throw StorageError(what + ": " + msg);
  }
  return result;
}

PgResult PgConnection::exec(const std::string& sql) {
  return check(PQexec(conn_, sql.c_str()), "query");
}

PgResult PgConnection::run(const std::string& sql, const PgParams& params) {
  auto it = prepared_.find(sql);
  if (it == prepared_.end()) {
    std::string name = "s" + std::to_string(prepared_.size());
    check(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr), "prepare");
    it = prepared_.emplace(sql, std::move(name)).first;
  }
  std::size_t n = params.values_.size();
  std::vector<const char*> values(n);
  std::vector<int> lengths(n);
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = params.values_[i].data();
    lengths[i] = static_cast<int>(params.values_[i].size());
  }
  return check(PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(n), values.data(),
                              lengths.data(), params.binary_.data(), 0),
               "query");
}

bool PgConnection::broken() const {
  return PQstatus(conn_) != CONNECTION_OK;
}

int PgConnection::socket() const {
  return PQsocket(conn_);
}

bool PgConnection::consumeInput() {
  return PQconsumeInput(conn_) == 1;
}

bool PgConnection::nextNotification(std::string& channel, std::string& payload) {
  PGnotify* n = PQnotifies(conn_);
  if (!n)
    return false;
  channel = n->relname;
  payload = n->extra;
  PQfreemem(n);
  return true;
}

PgPool::Lease PgPool::take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || free_slots_ > 0; });
  if (!idle_.empty()) {
    auto c = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(c));
  }
  --free_slots_;
  lock.unlock();
  try {
    return Lease(*this, std::make_unique<PgConnection>(uri_));
  } catch (...) {
    lock.lock();
    ++free_slots_;
    freed_.notify_one();
    throw;
  }
}

void PgPool::giveBack(std::unique_ptr<PgConnection> c) {
  std::lock_guard lock(mutex_);
  if (c && !c->broken())
    idle_.push_back(std::move(c));
  else
    ++free_slots_;
  freed_.notify_one();
}

std::string redactedUri(std::string_view uri) {
  // postgres://user:password@host/… — only the password part goes.
  auto scheme = uri.find("://");
  if (scheme == std::string_view::npos)
    return "the database";
  auto at = uri.find('@', scheme + 3);
  auto slash = uri.find('/', scheme + 3);
  if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at))
    return std::string(uri);
  auto colon = uri.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at)
    return std::string(uri);
  return std::string(uri.substr(0, colon + 1)) + "***" + std::string(uri.substr(at));
}

}  // namespace sorabel::server
