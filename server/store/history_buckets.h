// How both stores keep the history's sums: every donation's amount is also added to the
// account's total and to its quarter-hour bucket. Local midnights fall on quarter hours in every
// time zone in use, so a period's sum is a handful of bucket rows, not a scan of the history;
// a start that is not on a quarter hour adds the rows of its partial bucket.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorabel::server {

inline constexpr std::int64_t kBucketSeconds = 900;

// The bucket of a donation at Unix second `t` (history times are never negative).
constexpr std::int64_t bucketOf(std::int64_t t) {
  return t / kBucketSeconds;
}

// The first whole bucket at or after `since`, and the second where it starts: the rows in
// [since, wholeFrom * kBucketSeconds) are the partial bucket's.
constexpr std::int64_t firstWholeBucket(std::int64_t since) {
  if (since <= 0)
    return 0;
  return (since + kBucketSeconds - 1) / kBucketSeconds;
}

// A LIKE pattern (with ESCAPE '\\') matching `needle` literally anywhere in the text.
std::string likePattern(std::string_view needle);

}  // namespace sorabel::server
