/*
 * Spends one token per attempt from the key's bucket, which refills with elapsed time up to the
 * burst size. With a shared store the call is passed on and the local map stays unused.
 */
#include "server/api/rate_limiter.h"

#include <algorithm>

namespace sorabel::server {
namespace {
constexpr std::size_t kPruneAbove = 10000;
}

bool RateLimiter::allow(const std::string& key, std::int64_t nowMs) {
  if (perMinute_ <= 0)
    return true;
  if (shared_)
    return shared_->takeAttempt(key, nowMs, perMinute_);
  std::lock_guard lock(mutex_);
  const double perMs = perMinute_ / 60000.0;
  if (buckets_.size() > kPruneAbove) {
    // Buckets that have refilled completely carry no information any more.
    std::erase_if(buckets_, [&](const auto& kv) {
      return kv.second.tokens + static_cast<double>(nowMs - kv.second.lastMs) * perMs >= perMinute_;
    });
  }
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{perMinute_, nowMs});
  Bucket& b = it->second;
  if (!fresh) {
    // At 30 a minute `perMs` is 0.0005, so 2000 ms bring back one token; a clock that steps back
    // adds none.
    b.tokens = std::min(
        perMinute_,
        b.tokens + static_cast<double>(std::max<std::int64_t>(0, nowMs - b.lastMs)) * perMs);
    b.lastMs = nowMs;
  }
  if (b.tokens < 1)
    return false;
  b.tokens -= 1;
  return true;
}

}  // namespace sorabel::server
