// Brings the live events of every instance sharing a PostgreSQL database into this instance's
// hub: LISTEN on the events' channel, and the recent log read again after each (re)connect so
// that nothing published while the connection was down is missed (the hub ignores repeats).
//
// Thread safety: start() and the destructor from one thread; the listener runs on a thread of
// its own and calls only SseHub::deliver.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "server/live/sse_hub.h"

namespace sorabel::server {

class PgConnection;

class PgLiveListener {
 public:
  PgLiveListener(std::string uri, SseHub& hub, std::function<std::int64_t()> nowMs);
  ~PgLiveListener();
  PgLiveListener(const PgLiveListener&) = delete;
  PgLiveListener& operator=(const PgLiveListener&) = delete;

  // Connects, listens and reads the recent log before returning, so a page that subscribes
  // right after start-up can already replay other instances' events. Throws StorageError when
  // the first connection fails; later failures are retried for as long as the service runs.
  void start();
  // False while the connection is down and being retried.
  bool connected() const { return connected_; }

 private:
  void connect();
  void run();
  void handle(const std::string& payload);

  std::string uri_;
  SseHub& hub_;
  std::function<std::int64_t()> nowMs_;
  std::unique_ptr<PgConnection> conn_;  // used only by the listener's thread after start()
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> connected_{false};
  std::thread thread_;
};

}  // namespace sorabel::server
