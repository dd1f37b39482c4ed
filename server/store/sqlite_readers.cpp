#include "server/store/sqlite_readers.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace sorabel::server::sqlite {

struct ReadConnections::Registry {
  explicit Registry(std::string p) : path(std::move(p)) {}
  ReadConnection* add(std::unique_ptr<ReadConnection> c);
  void close(ReadConnection* c);
  void closeAll();

  const std::string path;
  std::mutex mutex;
  std::vector<std::unique_ptr<ReadConnection>> open;  // GUARDED_BY(mutex)
};

namespace {

sqlite3* openReadOnly(const std::string& path) {
  sqlite3* db = nullptr;
  // No mutex of its own: a connection is only ever used by the thread it belongs to.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw StorageError("cannot open " + path + " for reading: " + msg);
  }
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// One thread's read connections, one for each store it has read from. Given back to their
// stores when the thread ends.
struct ThreadConnection {
  std::uint64_t store;
  ReadConnection* connection;
  std::weak_ptr<ReadConnections::Registry> registry;
};
struct ThreadConnections {
  std::vector<ThreadConnection> list;
  ~ThreadConnections() {
    for (auto& c : list) {
      if (auto registry = c.registry.lock())
        registry->close(c.connection);
    }
  }
};
thread_local ThreadConnections threadConnections;

std::uint64_t nextStoreId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Ends the read transaction of the connection when the request's reads are done.
class Hold final : public ReadHold {
 public:
  explicit Hold(ReadConnection& c) : c_(c) {}
  ~Hold() override { c_.end(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  ReadConnection& c_;
};

}  // namespace

ReadConnection::ReadConnection(const std::string& path)
    : db_(openReadOnly(path)), begin_(db_.get(), "BEGIN"), commit_(db_.get(), "COMMIT") {}

bool ReadConnection::begin() {
  int rc = sqlite3_step(begin_.get());
  sqlite3_reset(begin_.get());
  return rc == SQLITE_DONE;
}

void ReadConnection::end() {
  sqlite3_step(commit_.get());
  sqlite3_reset(commit_.get());
  // A transaction left open would pin this thread's reads to its snapshot for good: they would
  // no longer see new commits (and the log could not be checkpointed past it).
  if (inTransaction())
    sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

ReadConnection* ReadConnections::Registry::add(std::unique_ptr<ReadConnection> c) {
  std::lock_guard lock(mutex);
  open.push_back(std::move(c));
  return open.back().get();
}

void ReadConnections::Registry::close(ReadConnection* c) {
  std::unique_ptr<ReadConnection> closing;  // closed once the lock is given up
  std::lock_guard lock(mutex);
  auto it = std::find_if(open.begin(), open.end(), [c](const auto& o) { return o.get() == c; });
  if (it == open.end())
    return;  // closed with the store already
  closing = std::move(*it);
  open.erase(it);
}

void ReadConnections::Registry::closeAll() {
  std::lock_guard lock(mutex);
  open.clear();
}

ReadConnections::ReadConnections(std::string path)
    : registry_(std::make_shared<Registry>(std::move(path))), id_(nextStoreId()) {}

ReadConnections::~ReadConnections() {
  registry_->closeAll();
}

ReadConnection& ReadConnections::mine() {
  for (auto& c : threadConnections.list) {
    if (c.store == id_)
      return *c.connection;
  }
  return openMine();
}

ReadConnection& ReadConnections::openMine() {
  auto& list = threadConnections.list;
  // Entries of stores closed since: their connections are gone with them.
  std::erase_if(list, [](const ThreadConnection& c) { return c.registry.expired(); });
  ReadConnection* c = registry_->add(std::make_unique<ReadConnection>(registry_->path));
  list.push_back({id_, c, registry_});
  return *c;
}

std::unique_ptr<ReadHold> ReadConnections::hold() {
  ReadConnection& c = mine();
  if (c.inTransaction() || !c.begin())
    return nullptr;
  return std::make_unique<Hold>(c);
}

}  // namespace sorabel::server::sqlite
