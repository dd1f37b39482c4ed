// Per-address token buckets for the calls that guess at passwords (sign-in, sign-up,
// password change).
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace sorabel::server {

// The unit that per-client limits count: an IPv4 address as it is, an IPv6 address by its /64
// (one home or server is handed a whole /64), an IPv4-mapped IPv6 address as the IPv4 one.
// Text that is not an address comes back unchanged.
std::string clientGroup(const std::string& address);

// Buckets kept outside the process (in the shared database), so that several instances of the
// service hold one limit between them.
class BucketStore {
 public:
  virtual ~BucketStore() = default;
  // The same rule as RateLimiter::allow, applied atomically to the shared bucket of `key`.
  virtual bool takeAttempt(const std::string& key, std::int64_t nowMs, double perMinute) = 0;
};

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
