// One libpq connection with its prepared statements, the parameters and results of a call,
// and a small pool of connections. libpq's own types stay inside pg_connection.cpp.
//
// Thread safety: a PgConnection is used by one thread at a time (the pool lends it out);
// PgPool may be used from any thread; PgParams and PgResult are plain values.
// Failures throw StorageError with the server's message; a broken connection says so through
// broken(), so its owner can throw it away.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "server/store/storage.h"

struct pg_conn;
struct pg_result;

namespace sorabel::server {

// Parameters in order ($1, $2, …): numbers and text travel as text, bytes as binary.
class PgParams {
 public:
  PgParams& add(std::int64_t v);
  PgParams& add(double v);
  PgParams& add(std::string_view v);
  PgParams& addBytes(std::string_view v);

 private:
  friend class PgConnection;
  std::vector<std::string> values_;
  std::vector<int> binary_;
};

class PgResult {
 public:
  explicit PgResult(pg_result* r) : r_(r, &clear) {}
  int rows() const;
  std::string text(int row, int col) const;
  std::int64_t integer(int row, int col) const;
  double real(int row, int col) const;
  // A bytea column (sent as text by the server).
  std::string bytes(int row, int col) const;
  // Rows changed by an INSERT, UPDATE or DELETE.
  std::int64_t changed() const;

 private:
  static void clear(pg_result* r);
  std::unique_ptr<pg_result, void (*)(pg_result*)> r_;
};

class PgConnection {
 public:
  // Connects to `uri` (any libpq connection string or URI), naming itself `application` in
  // pg_stat_activity. Throws StorageError.
  explicit PgConnection(const std::string& uri, const char* application = "sorabel-server");
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // A statement without parameters (transaction control, migrations; may hold several).
  PgResult exec(const std::string& sql);
  // A statement with parameters, prepared on first use and reused afterwards.
  PgResult run(const std::string& sql, const PgParams& params = {});
  bool broken() const;
  // The socket, for waiting on notifications.
  int socket() const;
  // Reads what arrived; false when the connection failed.
  bool consumeInput();
  // The next notification that arrived, as its payload; false when there is none.
  bool nextNotification(std::string& channel, std::string& payload);

 private:
  PgResult check(pg_result* r, const std::string& what);

  pg_conn* conn_ = nullptr;
  std::map<std::string, std::string, std::less<>> prepared_;  // SQL text -> statement name
};

// Up to `size` connections to one database, opened when first needed. A connection that broke
// (the server restarted, the network dropped) is not given back: the next lease opens a fresh
// one, so the service recovers by itself once the database is reachable again.
class PgPool {
 public:
  PgPool(std::string uri, std::size_t size) : uri_(std::move(uri)), free_slots_(size) {}

  class Lease {
   public:
    Lease(PgPool& pool, std::unique_ptr<PgConnection> c) : pool_(pool), c_(std::move(c)) {}
    ~Lease() { pool_.giveBack(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    PgConnection& operator*() { return *c_; }
    PgConnection* operator->() { return c_.get(); }

   private:
    PgPool& pool_;
    std::unique_ptr<PgConnection> c_;
  };

  // Waits for a free connection. Throws StorageError when a new one cannot be opened.
  Lease take();
  const std::string& uri() const { return uri_; }

 private:
  void giveBack(std::unique_ptr<PgConnection> c);

  std::string uri_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PgConnection>> idle_;  // GUARDED_BY(mutex_)
  std::size_t free_slots_;                           // GUARDED_BY(mutex_): not yet opened
};

// Runs `f(connection)` inside BEGIN … COMMIT on a leased connection; rolls back when it throws.
template <class F>
auto inTransaction(PgPool& pool, F&& f) {
  auto c = pool.take();
  c->exec("BEGIN");
  try {
    if constexpr (std::is_void_v<decltype(f(*c))>) {
      f(*c);
      c->exec("COMMIT");
    } else {
      auto result = f(*c);
      c->exec("COMMIT");
      return result;
    }
  } catch (...) {
    if (!c->broken()) {
      try {
        c->exec("ROLLBACK");
      } catch (const StorageError&) {
      }
    }
    throw;
  }
}

// The URI with any password replaced by "***", for messages.
std::string redactedUri(std::string_view uri);

}  // namespace sorabel::server
