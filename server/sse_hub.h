// The fan-out of live events to the overlay and widget pages of each account, by overlay key,
// with a short replay buffer for pages that reconnect.
//
// Thread safety: SseHub and SseSubscriber may be used from any thread. A subscriber's wake
// callback is called from the publishing thread, under the subscriber's lock: it must only
// schedule work (post to the connection's strand), never call back into the hub.
// Ownership: the HTTP connection owns its subscriber (shared with the hub, which holds it only
// until unsubscribe or overflow).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorabel::server {

class SseSubscriber {
 public:
  // Sets the callback run whenever frames arrive or the subscriber is closed.
  void setWake(std::function<void()> wake);
  // The frames that arrived since the last call, as one text ("" when none).
  std::string takeFrames();
  // True once the hub dropped this subscriber (it fell too far behind); the connection ends
  // and the page reconnects with Last-Event-ID.
  bool closed() const;

 private:
  friend class SseHub;
  void deliver(std::string_view frame, std::size_t maxPending);

  mutable std::mutex mutex_;
  std::string pending_;  // GUARDED_BY(mutex_)
  bool closed_ = false;  // GUARDED_BY(mutex_)
  std::function<void()> wake_;
};

class SseHub {
 public:
  static constexpr std::int64_t kReplayWindowMs = 5 * 60 * 1000;
  static constexpr std::size_t kReplayEvents = 500;
  static constexpr std::size_t kMaxSubscribersPerKey = 64;
  static constexpr std::size_t kMaxPendingBytes = 1 << 20;
  static constexpr std::int64_t kRetryMs = 2000;

  // Event ids start at `firstId` and grow by one; starting from the start-up time in
  // milliseconds keeps them growing across restarts, so a page's Last-Event-ID from before a
  // restart never hides newer events.
  explicit SseHub(std::int64_t firstId) : nextId_(firstId) {}

  // A new subscriber for `key` whose first frames are the retry advice and, when
  // `lastEventId` is given, the buffered events after it from the last five minutes.
  // nullptr when the key already has kMaxSubscribersPerKey subscribers.
  std::shared_ptr<SseSubscriber> subscribe(const std::string& key,
                                           std::optional<std::int64_t> lastEventId,
                                           std::int64_t nowMs);
  void unsubscribe(const std::string& key, const std::shared_ptr<SseSubscriber>& s);

  // Sends one event (`dataJson` must be one line) to every subscriber of `key` and keeps it
  // for replay; returns its id.
  std::int64_t publish(const std::string& key, std::string_view kind, std::string_view dataJson,
                       std::int64_t nowMs);

  std::size_t subscriberCount(const std::string& key) const;

 private:
  struct Event {
    std::int64_t id;
    std::int64_t atMs;
    std::string frame;
  };
  struct Channel {
    std::deque<Event> recent;
    std::vector<std::shared_ptr<SseSubscriber>> subscribers;
  };
  static void dropExpired(Channel& c, std::int64_t nowMs);

  static constexpr std::uint64_t kSweepEvery = 256;

  mutable std::mutex mutex_;
  std::uint64_t publishes_ = 0;              // GUARDED_BY(mutex_)
  std::int64_t nextId_;                      // GUARDED_BY(mutex_)
  std::map<std::string, Channel> channels_;  // GUARDED_BY(mutex_)
};

}  // namespace sorabel::server
