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

// Carries events between several instances of the service. With a relay, SseHub::publish
// hands each event to it and delivers nothing itself: the relay gives the event its id and
// brings every instance's events back through SseHub::deliver, in one order for each key, so
// all instances show the same events with the same ids.
class SseRelay {
 public:
  virtual ~SseRelay() = default;
  // Sends the event to every instance; returns its id. Throws when it cannot.
  virtual std::int64_t relay(const std::string& key, std::string_view kind,
                             std::string_view dataJson, std::int64_t nowMs) = 0;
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
  // for replay; returns its id. With a relay, the event goes through it.
  std::int64_t publish(const std::string& key, std::string_view kind, std::string_view dataJson,
                       std::int64_t nowMs);

  // Set once before the service starts; the relay must outlive the hub's use.
  void setRelay(SseRelay* relay) { relay_ = relay; }
  // An event that came through the relay, sent and kept like a published one. Ignored when
  // `key` already had an event with this id or a later one (a listener that reconnects reads
  // the recent log again).
  void deliver(const std::string& key, std::int64_t id, std::string_view kind,
               std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs);

  std::size_t subscriberCount(const std::string& key) const;

 private:
  struct Event {
    std::int64_t id;
    std::int64_t atMs;
    std::string frame;
  };
  struct Channel {
    std::int64_t lastId = 0;
    std::deque<Event> recent;
    std::vector<std::shared_ptr<SseSubscriber>> subscribers;
  };
  static void dropExpired(Channel& c, std::int64_t nowMs);
  // REQUIRES: mutex_ is held.
  void addLocked(const std::string& key, std::int64_t id, std::string_view kind,
                 std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs);

  static constexpr std::uint64_t kSweepEvery = 256;

  SseRelay* relay_ = nullptr;
  mutable std::mutex mutex_;
  std::uint64_t publishes_ = 0;              // GUARDED_BY(mutex_)
  std::int64_t nextId_;                      // GUARDED_BY(mutex_)
  std::map<std::string, Channel> channels_;  // GUARDED_BY(mutex_)
};

}  // namespace sorabel::server
