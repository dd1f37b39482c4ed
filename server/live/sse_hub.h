// The fan-out of live events to the overlay and widget pages of each account, by overlay key,
// with a short replay buffer for pages that reconnect.
//
// Memory is bounded: every frame is built once and shared by the replay buffer and every
// page it goes to; each key keeps at most a count and a size of recent events, all keys
// together at most a total; a page that falls behind by more than its pending limit is
// closed. Streams are capped per key (the newest page always gets in, the oldest is closed, so
// whoever squats on a key cannot shut out the streamer's own OBS) and in total.
//
// Thread safety: SseHub and SseSubscriber may be used from any thread. A subscriber's wake
// callback is called from the publishing thread, under the subscriber's lock: it must only
// schedule work (post to the connection's strand), never call back into the hub. Under the
// hub's lock only pointers to frames are copied, never the frames themselves.
// Ownership: the HTTP connection owns its subscriber (shared with the hub, which holds it only
// until unsubscribe, overflow or eviction).
#pragma once

#include <chrono>
#include <condition_variable>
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

#include "server/http/event_stream.h"
#include "server/store/shared_state.h"

namespace sorabel::server {

class SseSubscriber final : public EventStream {
 public:
  // Sets the callback run whenever frames arrive or the subscriber is closed.
  void setWake(std::function<void()> wake) override;
  // The frames that arrived since the last call, in order (empty when none).
  std::vector<SseFrame> takeFrames() override;
  // True once the hub dropped this subscriber: it fell too far behind, a newer page of its key
  // took its place, or the key was replaced. The connection ends; a page that still has the
  // key reconnects with Last-Event-ID.
  bool closed() const override;

 private:
  friend class SseHub;
  // Queues `frame`; closes the subscriber instead when its pending bytes would pass `limit`.
  void deliver(SseFrame frame, std::size_t limit);
  void close();

  mutable std::mutex mutex_;
  std::vector<SseFrame> pending_;  // GUARDED_BY(mutex_)
  std::size_t pendingBytes_ = 0;   // GUARDED_BY(mutex_)
  bool closed_ = false;            // GUARDED_BY(mutex_)
  std::function<void()> wake_;     // GUARDED_BY(mutex_)
};

struct SseLimits {
  std::size_t maxStreams = 2000;          // open streams in all; more are refused
  std::size_t maxStreamsPerKey = 32;      // a newer page closes the oldest
  std::size_t maxPendingBytes = 2 << 20;  // per page; a settings event (1 MiB) fits
  std::size_t replayEventsPerKey = 500;
  std::size_t replayBytesPerKey = 2 << 20;
  std::size_t replayBytesTotal = 64 << 20;       // over it, new events are sent but not kept
  std::size_t maxEventBytes = (1 << 20) + 4096;  // larger events are sent but never kept
};

class SseHub {
 public:
  static constexpr std::int64_t kReplayWindowMs = 5 * 60 * 1000;
  static constexpr std::int64_t kRetryMs = 2000;

  // Event ids start at `firstId` and grow by one; starting from the start-up time in
  // milliseconds keeps them growing across restarts, so a page's Last-Event-ID from before a
  // restart never hides newer events.
  explicit SseHub(std::int64_t firstId, SseLimits limits = {})
      : limits_(limits), nextId_(firstId) {}

  // A new subscriber for `key` whose first frames are the retry advice and, when
  // `lastEventId` is given, the buffered events after it from the last five minutes (the
  // newest of them that fit in its pending limit). When the key has maxStreamsPerKey
  // subscribers, the oldest is closed to make room. nullptr when maxStreams are open.
  std::shared_ptr<SseSubscriber> subscribe(const std::string& key,
                                           std::optional<std::int64_t> lastEventId,
                                           std::int64_t nowMs);
  void unsubscribe(const std::string& key, const std::shared_ptr<SseSubscriber>& s);

  // Sends one event (`dataJson` must be one line) to every subscriber of `key` and keeps it
  // for replay within the limits; returns its id. With a relay, the event goes through it, and
  // the call returns once it came back (at most two seconds later).
  std::int64_t publish(const std::string& key, std::string_view kind, std::string_view dataJson,
                       std::int64_t nowMs);

  // Set once before the service starts; the relay must outlive the hub's use.
  void setRelay(SseRelay* relay) { relay_ = relay; }
  // An event that came through the relay, sent and kept like a published one. Ignored when
  // `key` already had an event with this id or a later one (a listener that reconnects reads
  // the recent log again).
  void deliver(const std::string& key, std::int64_t id, std::string_view kind,
               std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs);

  // Closes every page of `key` and forgets its events: the key no longer opens anything.
  // With a relay, on every instance (the relay carries it as an event of kKeyClosedKind).
  void closeKey(const std::string& key, std::int64_t nowMs);
  static constexpr std::string_view kKeyClosedKind = "keyclosed";

  std::size_t subscriberCount(const std::string& key) const;
  std::size_t streamCount() const;
  std::size_t replayBytes() const;

 private:
  struct Event {
    std::int64_t id;
    std::int64_t atMs;
    SseFrame frame;
  };
  struct Channel {
    std::int64_t lastId = 0;
    std::deque<Event> recent;
    std::size_t recentBytes = 0;
    std::vector<std::shared_ptr<SseSubscriber>> subscribers;  // oldest first
  };
  // REQUIRES: mutex_ is held.
  void dropOld(Channel& c, std::int64_t nowMs);
  void dropFront(Channel& c);
  void sweep(std::int64_t nowMs);
  void closeKeyLocked(const std::string& key);
  void addLocked(const std::string& key, std::int64_t id, std::string_view kind,
                 std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs);

  static constexpr std::uint64_t kSweepEvery = 256;

  const SseLimits limits_;
  static constexpr std::chrono::milliseconds kRelayWait{2000};
  SseRelay* relay_ = nullptr;
  std::condition_variable relayed_;  // an event came through the relay
  mutable std::mutex mutex_;
  std::uint64_t publishes_ = 0;              // GUARDED_BY(mutex_)
  std::int64_t nextId_;                      // GUARDED_BY(mutex_)
  std::size_t streams_ = 0;                  // GUARDED_BY(mutex_)
  std::size_t replayBytes_ = 0;              // GUARDED_BY(mutex_)
  std::map<std::string, Channel> channels_;  // GUARDED_BY(mutex_)
};

}  // namespace sorabel::server
