// The SQLite store's read-only connections: one for each thread that reads, so a read finds
// its connection without a lock and keeps that connection's page cache on its own thread.
//
// In WAL mode readers never wait for the writer: reads run beside a write in progress instead
// of queueing behind its lock, and every read transaction sees what was committed before it
// began, on whichever thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server/store/sqlite_statement.h"
#include "server/store/storage.h"

namespace sorabel::server::sqlite {

// A read-only connection with its own statement cache.
class ReadConnection {
 public:
  explicit ReadConnection(const std::string& path);
  ReadConnection(const ReadConnection&) = delete;
  ReadConnection& operator=(const ReadConnection&) = delete;

  Query query(std::string_view sql) { return Query(db_.get(), statements_.get(db_.get(), sql)); }

  // One read transaction, and so one snapshot and one round of locks, for the statements that
  // follow until end(). False when SQLite refused it; the statements then each read on their
  // own, as without it.
  bool begin();
  void end();
  bool inTransaction() const { return !sqlite3_get_autocommit(db_.get()); }

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  // Declared first: closed after every statement below is finalised.
  std::unique_ptr<sqlite3, Close> db_;
  // BEGIN and COMMIT prepared once: sqlite3_exec would parse them again on every request.
  Statement begin_;
  Statement commit_;
  StatementCache statements_;
};

// The read connections of one store. A thread's connection is opened on its first read and
// closed when the thread ends or the store goes, whichever comes first: they are never more
// than the threads that read (the service's are fixed: the network threads and the work pools).
class ReadConnections {
 public:
  explicit ReadConnections(std::string path);
  // Closes every connection still open, of whichever thread. No read may be running.
  ~ReadConnections();
  ReadConnections(const ReadConnections&) = delete;
  ReadConnections& operator=(const ReadConnections&) = delete;

  // This thread's connection.
  ReadConnection& mine();

  // One read transaction for this thread's reads until the hold ends; nullptr when this thread
  // holds one already or SQLite refused it.
  std::unique_ptr<ReadHold> hold();

  // The open connections, for closing them: shared with the threads' lists, so that a thread
  // ending while the store closes still finds it.
  struct Registry;

 private:
  ReadConnection& openMine();

  std::shared_ptr<Registry> registry_;
  // Never reused in the process: a thread's entry for a closed store cannot match a new store
  // that happens to live at the same address.
  const std::uint64_t id_;
};

}  // namespace sorabel::server::sqlite
