/*
 * Keeps one PostgreSQL connection listening for live events and passes them to the hub. start()
 * makes the first connection on the caller's thread; run() then waits, handles notifications and
 * reconnects on a thread of its own. Every connect() also reads the recent log, so both paths end
 * in SseHub::deliver, which drops repeats by id. The destructor stops the thread through stopping_
 * and wakeFd_.
 */
#include "server/live/pg_live_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "server/store/pg_connection.h"
#include "server/store/pg_storage.h"

namespace sorabel::server {
namespace {

constexpr std::int64_t kBackfillMs = 5 * 60 * 1000;
constexpr int kRetryDelayMs = 1000;

// Splits off the text up to the next '\n' (or the end).
std::string_view nextField(std::string_view& rest) {
  auto nl = rest.find('\n');
  std::string_view field = rest.substr(0, nl);
  // With no newline left, rest becomes empty, which handle() takes to mean that no more fields
  // follow.
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return field;
}

std::int64_t toInt(std::string_view s) {
  return std::strtoll(std::string(s).c_str(), nullptr, 10);
}

}  // namespace

PgLiveListener::PgLiveListener(std::string uri, SseHub& hub, std::function<std::int64_t()> nowMs)
    : uri_(std::move(uri)), hub_(hub), nowMs_(std::move(nowMs)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0)
    throw StorageError("eventfd failed");
}

PgLiveListener::~PgLiveListener() {
  // The flag goes first, so the thread woken by the write finds it set. The eventfd is not read
  // anywhere, so it stays readable and ends whichever poll comes next; it is closed only after the
  // join.
  stopping_ = true;
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  if (thread_.joinable())
    thread_.join();
  ::close(wakeFd_);
}

void PgLiveListener::start() {
  connect();
  thread_ = std::thread([this] { run(); });
}

void PgLiveListener::connect() {
  auto c = std::make_unique<PgConnection>(uri_, "sorabel-server live events");
  c->exec(std::string("LISTEN ") + kLiveChannel);
  // Listening first, then reading the log: an event committed in between is both notified and
  // read, and the hub keeps only the first.
  auto r = c->run(
      "SELECT id, key, at_ms, kind, data FROM live_events WHERE at_ms >= $1 "
      "ORDER BY id",
      PgParams().add(nowMs_() - kBackfillMs));
  std::int64_t now = nowMs_();
  // Ascending ids matter: the hub ignores an id at or below the key's last one, so 8 before 7
  // would lose 7.
  for (int i = 0; i < r.rows(); ++i) {
    hub_.deliver(r.text(i, 1), r.integer(i, 0), r.text(i, 3), r.text(i, 4), r.integer(i, 2), now);
  }
  // Stored only once the listen and the read have both succeeded: a throw before this point leaves
  // conn_ null, and run() tries again.
  conn_ = std::move(c);
  connected_ = true;
}

void PgLiveListener::handle(const std::string& payload) {
  std::string_view rest = payload;
  std::int64_t id = toInt(nextField(rest));
  std::string key(nextField(rest));
  // A payload of "42\nabc" leaves nothing after the key, while "42\nabc\n1000\nkind\n{}" carries
  // the whole event. The data is taken as all that remains, not as one more field.
  if (!rest.empty()) {
    std::int64_t atMs = toInt(nextField(rest));
    std::string_view kind = nextField(rest);
    hub_.deliver(key, id, kind, rest, atMs, nowMs_());
    return;
  }
  // Too large for a notification: the event waits in the log.
  auto r =
      conn_->run("SELECT at_ms, kind, data FROM live_events WHERE id = $1", PgParams().add(id));
  if (r.rows() == 1)
    hub_.deliver(key, id, r.text(0, 1), r.text(0, 2), r.integer(0, 0), nowMs_());
  else
    std::cerr << "sorabel-server: live event " << id << " is no longer in the log\n";
}

void PgLiveListener::run() {
  while (!stopping_) {
    try {
      if (!conn_ || conn_->broken()) {
        conn_.reset();
        connect();
        std::cerr << "sorabel-server: live events connection restored\n";
      }
      pollfd fds[2] = {{conn_->socket(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0)
        continue;
      if (fds[1].revents)
        break;
      if (!conn_->consumeInput())
        throw StorageError("live events connection lost");
      std::string channel, payload;
      while (conn_->nextNotification(channel, payload))
        handle(payload);
    } catch (const StorageError& e) {
      // An error during shutdown ends the loop quietly instead of being logged as a retry.
      if (stopping_)
        break;
      std::cerr << "sorabel-server: " << e.what() << "; retrying\n";
      connected_ = false;
      conn_.reset();
      pollfd wake{wakeFd_, POLLIN, 0};
      ::poll(&wake, 1, kRetryDelayMs);
    }
  }
}

}  // namespace sorabel::server
