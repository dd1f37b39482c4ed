// Per-address token buckets for the calls that guess at passwords (sign-in, sign-up,
// password change).
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/store/shared_state.h"

namespace sorabel::server {

class RateLimiter {
 public:
  // `perMinute` attempts a minute, `perMinute` in one burst; 0 turns the limit off. With
  // `shared`, the buckets live there instead of in this process.
  explicit RateLimiter(double perMinute, BucketStore* shared = nullptr)
      : perMinute_(perMinute), shared_(shared) {}

  // Takes one attempt for `key` at `nowMs`; false when the key has none left.
  bool allow(const std::string& key, std::int64_t nowMs);

 private:
  struct Bucket {
    double tokens = 0;
    std::int64_t lastMs = 0;
  };
  double perMinute_;
  BucketStore* shared_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;  // GUARDED_BY(mutex_)
};

}  // namespace sorabel::server
