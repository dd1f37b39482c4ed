#include "host/outbox_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/object.hpp>
#include <cerrno>
#include <fstream>
#include <unordered_set>
#include <utility>

#include "base/json.h"

namespace sorabel {

namespace bj = boost::json;

namespace {

// Removed entries may fill the log up to this many lines, and past that as many as there are
// live ones, before the log is written afresh: a long outage drains without a rewrite per
// donation, and a log never holds much more than what waits.
constexpr std::size_t kDeadLinesBeforeRewrite = 1024;

std::string addLine(const OutboxEntry& e) {
  bj::object entry{{"api", e.api},
                   {"id", e.id},
                   {"receivedAt", e.receivedAt},
                   {"record", e.record},
                   {"token", e.token}};
  if (e.heldMs > 0)
    entry["heldMs"] = e.heldMs;
  std::string line = R"({"add":)";
  json::writeTo(line, entry);
  line += "}\n";
  return line;
}

std::string doneLine(std::string_view id) {
  std::string line = R"({"done":)";
  json::quoteTo(line, id);
  line += "}\n";
  return line;
}

std::string textOf(const bj::object& o, std::string_view key) {
  const bj::value* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// An entry as the log holds it; nullopt for anything else.
std::optional<OutboxEntry> readEntry(const bj::object& o) {
  OutboxEntry e;
  e.id = textOf(o, "id");
  e.token = textOf(o, "token");
  e.api = textOf(o, "api");
  e.record = textOf(o, "record");
  const bj::value* at = o.if_contains("receivedAt");
  if (e.id.empty() || e.token.empty() || e.record.empty() || !at || !at->is_int64())
    return std::nullopt;
  e.receivedAt = at->get_int64();
  if (const bj::value* held = o.if_contains("heldMs"); held && held->is_int64())
    e.heldMs = std::max<std::int64_t>(0, held->get_int64());
  return e;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int openLog(const std::filesystem::path& file, int extraFlags) {
  return ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extraFlags, 0600);
}

}  // namespace

// An open log file, shared by the store and a sync in progress: a rewrite may replace the
// store's while the syncer still syncs the old one.
struct OutboxStore::LogFile {
  explicit LogFile(int d) : fd(d) {}
  ~LogFile() { ::close(fd); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  const int fd;
};

OutboxStore::OutboxStore(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  load();
  // One writer per log: a second store on the same file (a second copy of the app) would
  // write the log afresh under the first one's feet. It reads what waits and keeps its own
  // donations in memory; the service takes a donation sent by both only once.
  std::filesystem::path lockFile = file_;
  lockFile += ".lock";
  lockFd_ = openLog(lockFile, 0);
  if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0)
    return;
  if (rewrite())
    syncer_ = std::thread([this] { syncLoop(); });
}

OutboxStore::~OutboxStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (syncer_.joinable())
    syncer_.join();
  if (log_)
    ::fdatasync(log_->fd);
  if (lockFd_ >= 0)
    ::close(lockFd_);  // and with it the lock
}

// Once written, an entry survives the end of the process (it is in the system's cache); the
// sync makes it survive a crash of the system too. Syncing here, not in add(), keeps the
// disk's latency (milliseconds per sync on a busy disk) off the runtime's two workers, and
// one sync covers whatever was written meanwhile.
void OutboxStore::syncLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || written_ > synced_; });
    if (stopping_)
      return;
    const std::uint64_t upTo = written_;
    const std::shared_ptr<LogFile> log = log_;
    lock.unlock();
    const bool ok = log && ::fdatasync(log->fd) == 0;
    lock.lock();
    // A failed sync is not retried in a loop: the next write asks again.
    synced_ = ok ? std::max(synced_, upTo) : written_;
  }
}

void OutboxStore::load() {
  std::ifstream in(file_, std::ios::binary);
  std::unordered_set<std::string> ids;
  std::string line;
  while (std::getline(in, line)) {
    const auto v = json::parse(line);
    if (!v || !v->is_object())
      continue;  // torn by a crash mid-write, or not ours: nothing to keep of it
    const bj::object& o = v->get_object();
    if (const bj::value* add = o.if_contains("add"); add && add->is_object()) {
      auto e = readEntry(add->get_object());
      if (e && ids.insert(e->id).second)
        entries_.push_back(std::move(*e));
    } else if (const bj::value* done = o.if_contains("done"); done && done->is_string()) {
      std::string_view id = done->get_string();
      if (ids.erase(std::string(id)) > 0)
        std::erase_if(entries_, [&](const OutboxEntry& x) { return x.id == id; });
    }
  }
}

bool OutboxStore::rewrite() {
  std::string text;
  for (const OutboxEntry& e : entries_)
    text += addLine(e);
  // A new file renamed over the old one: a crash at any point leaves either the old log or
  // the new one, never a half of each.
  std::filesystem::path fresh = file_;
  fresh += ".new";
  const int fd = openLog(fresh, O_TRUNC | O_APPEND);
  if (fd < 0)
    return false;
  auto log = std::make_shared<LogFile>(fd);
  if (!writeAll(fd, text) || ::fdatasync(fd) != 0 || ::rename(fresh.c_str(), file_.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return false;
  }
  log_ = std::move(log);
  deadLines_ = 0;
  synced_ = written_;  // everything that lives is in the new, synced file
  return true;
}

bool OutboxStore::append(std::string_view line, bool sync) {
  if (!log_)
    return false;
  // What reached the file of a failed write is at most a torn last line, which a reader
  // skips; the log is written afresh so that later lines do not follow it.
  if (!writeAll(log_->fd, line) && !(rewrite() && writeAll(log_->fd, line)))
    return false;
  if (sync) {
    ++written_;
    wake_.notify_one();
  }
  return true;
}

bool OutboxStore::add(const OutboxEntry& entry) {
  std::lock_guard lock(mutex_);
  const bool known = std::any_of(entries_.begin(), entries_.end(),
                                 [&](const OutboxEntry& x) { return x.id == entry.id; });
  if (known)
    return log_ != nullptr;
  entries_.push_back(entry);
  return append(addLine(entry), true);
}

bool OutboxStore::remove(std::string_view id) {
  std::lock_guard lock(mutex_);
  // Entries mostly leave in the order they came: the search usually ends at the front.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const OutboxEntry& x) { return x.id == id; });
  if (it == entries_.end())
    return false;
  entries_.erase(it);
  if (!log_)
    return true;
  ++deadLines_;
  if (entries_.empty()) {
    // Nothing waits: the log starts empty again, tokens and all.
    if (::ftruncate(log_->fd, 0) == 0)
      deadLines_ = 0;
    else
      append(doneLine(id), false);
  } else if (deadLines_ > kDeadLinesBeforeRewrite && deadLines_ > entries_.size()) {
    rewrite();
  } else {
    append(doneLine(id), false);
  }
  return true;
}

std::optional<OutboxEntry> OutboxStore::oldest(
    const std::function<bool(const OutboxEntry&)>& pick) const {
  std::lock_guard lock(mutex_);
  for (const OutboxEntry& e : entries_) {
    if (!pick || pick(e))
      return e;
  }
  return std::nullopt;
}

std::vector<OutboxEntry> OutboxStore::entries() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

std::size_t OutboxStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool OutboxStore::contains(std::string_view id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const OutboxEntry& x) { return x.id == id; });
}

bool OutboxStore::durable() const {
  std::lock_guard lock(mutex_);
  return log_ != nullptr;
}

}  // namespace sorabel
