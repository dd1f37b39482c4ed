// The push outbox on disk: every donation that is to reach the account service, kept from
// before its first push attempt until the service has taken it.
//
// The file is an append-only log of JSON lines, one per change: {"add":{…entry…}} when a
// donation enters, {"done":"<id>"} when it leaves. An entry is written to the file before
// add() returns, so a process that ends at any moment afterwards (the window's close ends it
// at once) finds it again at the next start; the store's own thread then syncs it to the disk
// (one sync for whatever was written meanwhile), so that it also survives a crash of the
// system. A "done" line is not synced: after a power loss the donation is sent once more, and
// the service takes a repeated id once.
// Opening reads what an earlier run left (oldest first; a line torn by a crash, or any line
// that does not read, is skipped) and writes the log afresh with the live entries only; the log
// is emptied whenever the outbox is, and written afresh when removed entries dominate it.
//
// The file holds the account tokens of its entries: it is created owner-only (0600), inside
// the owner-only application folder that also holds the web view's profile with the same
// token. A token leaves the disk with the last of its entries.
//
// Thread safety: every member may be called from any thread; each call holds the store's lock
// for its memory change and its one write, so the order on disk is the order of the calls.
// A store that writes a file runs one thread of its own for the syncs, ended by the destructor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sorabel {

struct OutboxEntry {
  std::string id;               // the donation's id, given at receipt (unique, random)
  std::string token;            // the token of the account that received it
  std::string api;              // that session's account-service base URL
  std::string record;           // the donation as the page was shown it: compact JSON
  std::int64_t receivedAt = 0;  // Unix milliseconds of this computer's clock at receipt
  std::int64_t heldMs = 0;      // how long the streamer held it back before releasing it
};

class OutboxStore {
 public:
  // A store kept in memory only (tests; or when no file can be used).
  OutboxStore() = default;
  // Reads `file` when it exists and keeps the log there. When the file cannot be opened or
  // written, or another store (another process) writes it, the store works in memory with
  // what it read, and durable() is false.
  explicit OutboxStore(std::filesystem::path file);
  ~OutboxStore();
  OutboxStore(const OutboxStore&) = delete;
  OutboxStore& operator=(const OutboxStore&) = delete;

  // Appends an entry. True when it is in the file; false when it is kept in memory only (no
  // file, or the write failed, as on a full disk). An id already present is not added twice.
  bool add(const OutboxEntry& entry);
  // Removes the entry with this id; false when there is none.
  bool remove(std::string_view id);

  // The oldest entry for which `pick` returns true (all when `pick` is empty).
  std::optional<OutboxEntry> oldest(const std::function<bool(const OutboxEntry&)>& pick = {}) const;
  std::vector<OutboxEntry> entries() const;  // oldest first
  std::size_t size() const;
  bool contains(std::string_view id) const;
  // Whether entries reach the file.
  bool durable() const;

 private:
  struct LogFile;
  void load();     // REQUIRES: mutex_ held
  bool rewrite();  // REQUIRES: mutex_ held; the log becomes the live entries only, synced
  // REQUIRES: mutex_ held; `sync` asks the syncer to sync the line soon.
  bool append(std::string_view line, bool sync);
  void syncLoop();

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the syncer waits on it
  std::deque<OutboxEntry> entries_;  // GUARDED_BY(mutex_), oldest first
  std::shared_ptr<LogFile> log_;     // GUARDED_BY(mutex_); null: memory only
  int lockFd_ = -1;                  // holds the lock that makes this store the file's writer
  std::size_t deadLines_ = 0;        // GUARDED_BY(mutex_): lines of entries that left
  std::uint64_t written_ = 0;        // GUARDED_BY(mutex_): entries written so far
  std::uint64_t synced_ = 0;         // GUARDED_BY(mutex_): of those, how many are synced
  bool stopping_ = false;            // GUARDED_BY(mutex_)
  std::thread syncer_;               // only for a store that writes a file
};

}  // namespace sorabel
