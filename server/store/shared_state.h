// What several instances of the service share through one database: the sign-in rate limit's
// buckets and the live events. A store that can hold them (PostgreSQL) implements these; the
// rate limiter and the event hub use them without knowing the store.
//
// Thread safety: implementations may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorabel::server {

// Buckets kept outside the process (in the shared database), so that several instances of the
// service hold one limit between them.
class BucketStore {
 public:
  virtual ~BucketStore() = default;
  // The same rule as RateLimiter::allow, applied atomically to the shared bucket of `key`.
  virtual bool takeAttempt(const std::string& key, std::int64_t nowMs, double perMinute) = 0;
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

}  // namespace sorabel::server
