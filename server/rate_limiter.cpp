/*
 * Grants or refuses attempts by token bucket, and reduces a client address to the text its limit
 * is counted under. A limit of zero or less grants everything without touching any state.
 * Otherwise a shared store, when given, decides alone, and the local map and its mutex serve only
 * without one.
 */
#include "server/rate_limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sorabel::server {
namespace {
constexpr std::size_t kPruneAbove = 10000;
}

std::string clientGroup(const std::string& address) {
  unsigned char a[16];
  if (inet_pton(AF_INET6, address.c_str(), a) != 1)
    return address;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char text[INET6_ADDRSTRLEN];
  if (std::memcmp(a, mapped, sizeof mapped) == 0)
    return inet_ntop(AF_INET, a + 12, text, sizeof text) ? text : address;
  // Zeroing the lower 64 bits gives all hosts of one /64 the same text.
  std::memset(a + 8, 0, 8);
  if (!inet_ntop(AF_INET6, a, text, sizeof text))
    return address;
  return std::string(text) + "/64";
}

bool RateLimiter::allow(const std::string& key, std::int64_t nowMs) {
  if (perMinute_ <= 0)
    return true;
  if (shared_)
    return shared_->takeAttempt(key, nowMs, perMinute_);
  std::lock_guard lock(mutex_);
  // Tokens regained per millisecond: at 10 a minute, an empty bucket allows its next attempt after
  // 6000 ms.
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
    // A `nowMs` earlier than `lastMs` counts as no time passed, so it never takes tokens away.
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
