/*
 * Takes disk blocks by writing and syncing a file, and gives them back by unlinking it. The mutex
 * keeps refill() and release() from working on the file at once, while the atomic flag can be read
 * without waiting for either.
 */
#include "server/util/disk_reserve.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace sorabel::server {

bool DiskReserve::refill() {
  std::lock_guard lock(mutex_);
  if (held_.load())
    return true;
  const std::string dir = std::filesystem::path(path_).parent_path().string();
  struct statvfs fs {};
  // Twice the size must be available: a 4 MB reserve needs 8 MB, so filling it still leaves 4 MB.
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &fs) != 0 ||
      static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < 2 * bytes_) {
    return false;
  }
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  // Written, not only sized, so that the blocks are really taken (a sparse file frees nothing).
  std::vector<char> zeros(64 * 1024, 0);
  std::size_t written = 0;
  while (written < bytes_) {
    ssize_t n = ::write(fd, zeros.data(), std::min(zeros.size(), bytes_ - written));
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  bool ok = written == bytes_ && ::fsync(fd) == 0;
  ::close(fd);
  // A partial file would use up scarce space while held_ stays false, so it is removed.
  if (!ok) {
    ::unlink(path_.c_str());
    return false;
  }
  held_.store(true);
  return true;
}

void DiskReserve::refillNowAndThen(std::chrono::steady_clock::time_point now) {
  if (held_.load())
    return;
  const std::int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::int64_t last = lastTryMs_.load();
  // When several threads arrive together, the exchange lets one through. A failed refill uses up
  // the minute too.
  if (ms - last < 60'000 || !lastTryMs_.compare_exchange_strong(last, ms))
    return;
  refill();
}

bool DiskReserve::release() {
  std::lock_guard lock(mutex_);
  if (!held_.load())
    return false;
  held_.store(false);
  return ::unlink(path_.c_str()) == 0;
}

}  // namespace sorabel::server
