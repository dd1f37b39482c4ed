// Room held back on the data folder's disk: a file of a few megabytes that is deleted when a
// write fails for a full disk, so that the writes that free space (clearing the history,
// removing files) and small ones such as a sign-in still go through, and put back once the
// disk has room again.
//
// Thread safety: all members may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace sorabel::server {

class DiskReserve {
 public:
  DiskReserve(std::string path, std::size_t bytes) : path_(std::move(path)), bytes_(bytes) {}

  // Writes the file when it is missing and the disk keeps as much again free beside it; true
  // when the reserve is in place afterwards.
  bool refill();
  // Like refill(), but tries at most once a minute: cheap enough to call on every request.
  void refillNowAndThen(std::chrono::steady_clock::time_point now);
  // Deletes the file; true when there was a reserve to give up (room was made).
  bool release();
  // False from a release until the next successful refill: the disk is nearly full, and
  // writes that only add (uploads, bug reports) should be refused.
  bool held() const { return held_.load(); }

 private:
  const std::string path_;
  const std::size_t bytes_;
  std::mutex mutex_;
  std::atomic<bool> held_{false};
  std::atomic<std::int64_t> lastTryMs_{0};  // steady clock, for refillNowAndThen
};

}  // namespace sorabel::server
