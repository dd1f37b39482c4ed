#include "server/shm_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sorabel::server {
namespace {

// Everything below runs inside a signal handler: only async-signal-safe calls (open, read,
// close, fstat, ftruncate, sigaction), no allocation, no locks.

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::uint64_t offset = 0;
  char path[512] = {};
};

const char* readHex(const char* p, const char* end, std::uint64_t& out) {
  out = 0;
  const char* begin = p;
  for (; p < end; ++p) {
    int digit = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : -1;
    if (digit < 0)
      break;
    out = out * 16 + static_cast<std::uint64_t>(digit);
  }
  return p == begin ? nullptr : p;
}

const char* skipSpaces(const char* p, const char* end) {
  while (p < end && *p == ' ')
    ++p;
  return p;
}

const char* skipField(const char* p, const char* end) {
  p = skipSpaces(p, end);
  while (p < end && *p != ' ')
    ++p;
  return p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
bool parseLine(const char* p, const char* end, Mapping& m) {
  std::uint64_t v = 0;
  if (!(p = readHex(p, end, v)) || p == end || *p != '-')
    return false;
  m.start = static_cast<std::uintptr_t>(v);
  if (!(p = readHex(p + 1, end, v)))
    return false;
  m.end = static_cast<std::uintptr_t>(v);
  p = skipSpaces(skipField(p, end), end);  // past the permissions
  if (!(p = readHex(p, end, m.offset)))
    return false;
  p = skipSpaces(skipField(skipField(p, end), end), end);  // past device and inode
  std::size_t n = static_cast<std::size_t>(end - p);
  if (n == 0 || n >= sizeof m.path)
    return false;
  std::memcpy(m.path, p, n);
  m.path[n] = '\0';
  return true;
}

// The file mapping that holds `addr`, from /proc/self/maps.
bool findMapping(std::uintptr_t addr, Mapping& out) {
  int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  static char buf[8192];
  std::size_t have = 0;
  bool found = false;
  for (;;) {
    ssize_t n = ::read(fd, buf + have, sizeof buf - have);
    if (n <= 0)
      break;
    have += static_cast<std::size_t>(n);
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < have; ++i) {
      if (buf[i] != '\n')
        continue;
      Mapping m;
      if (parseLine(buf + lineStart, buf + i, m) && addr >= m.start && addr < m.end) {
        out = m;
        found = true;
        break;
      }
      lineStart = i + 1;
    }
    if (found)
      break;
    // Keep the unfinished line for the next read.
    std::memmove(buf, buf + lineStart, have - lineStart);
    have -= lineStart;
    if (have == sizeof buf)
      have = 0;  // a line longer than the buffer: skip it
  }
  ::close(fd);
  return found;
}

bool endsWith(const char* s, const char* suffix) {
  std::size_t a = std::strlen(s), b = std::strlen(suffix);
  return a >= b && std::memcmp(s + a - b, suffix, b) == 0;
}

void* volatile lastFault = nullptr;
volatile std::int64_t lastFaultMs = 0;

std::int64_t monotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void giveUp(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  // Returning re-runs the access, which now ends the process the ordinary way.
}

void onSigbus(int sig, siginfo_t* info, void*) {
  void* addr = info->si_addr;
  // The same address again at once: giving the file its length back did not help.
  const std::int64_t now = monotonicMs();
  if (addr == lastFault && now - lastFaultMs < 1000)
    return giveUp(sig);
  lastFault = addr;
  lastFaultMs = now;
  Mapping m;
  if (!findMapping(reinterpret_cast<std::uintptr_t>(addr), m) || !endsWith(m.path, "-shm"))
    return giveUp(sig);
  int fd = ::open(m.path, O_RDWR | O_CLOEXEC);
  if (fd < 0)
    return giveUp(sig);
  struct stat st {};
  const auto needed = static_cast<off_t>(m.offset + (m.end - m.start));
  bool ok = ::fstat(fd, &st) == 0 && (st.st_size >= needed || ::ftruncate(fd, needed) == 0);
  ::close(fd);
  if (!ok)
    giveUp(sig);
}

}  // namespace

bool installShmFaultGuard() {
  struct sigaction sa {};
  sa.sa_sigaction = onSigbus;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(SIGBUS, &sa, nullptr) == 0;
}

}  // namespace sorabel::server
