// The POSIX child process: posix_spawn, a pidfd for the exit, non-blocking pipe ends watched by
// Asio, and writes that never raise SIGPIPE in the host.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

#include "speech/child_process.h"

namespace sorabel::speech {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

std::vector<std::string> hostEntries() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e)
    out.emplace_back(*e);
  return out;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// A descriptor at 3 or above, close-on-exec, so that the child's dup2 onto 0 and 1 can never
// overwrite one pipe end with the other (a host started with its standard streams closed).
int aboveStandardStreams(int fd) {
  if (fd > 2)
    return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return false;
    read = aboveStandardStreams(fds[0]);
    write = aboveStandardStreams(fds[1]);
    return read >= 0 && write >= 0;
  }
  void close() {
    if (read >= 0)
      ::close(read);
    if (write >= 0)
      ::close(write);
    read = write = -1;
  }
};

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// write() with SIGPIPE held back on this thread: a child that closed its input must not kill
// the host. A SIGPIPE that this write raised is consumed; one that was pending before is kept.
ssize_t writeWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipeSet, pending, previous;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
  ssize_t n = ::write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !wasPending) {
    const timespec zero{};
    while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = err;
  return n;
}

bool isAborted(const boost::system::error_code& ec) {
  return ec == asio::error::operation_aborted;
}

}  // namespace

ProcessEnvironment::ProcessEnvironment(std::vector<std::string> entries)
    : entries_(std::move(entries)) {}

ProcessEnvironment ProcessEnvironment::with(std::string_view name, std::string_view value) const {
  const std::string prefix = std::string(name) + "=";
  std::vector<std::string> out;
  for (auto& e : entries()) {
    if (e.rfind(prefix, 0) != 0)
      out.push_back(std::move(e));
  }
  out.push_back(prefix + std::string(value));
  return ProcessEnvironment(std::move(out));
}

std::vector<std::string> ProcessEnvironment::entries() const {
  return entries_ ? *entries_ : hostEntries();
}

std::optional<std::string> ProcessEnvironment::get(std::string_view name) const {
  for (const auto& e : entries()) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> findProgram(std::string_view name, const ProcessEnvironment& env) {
  if (name.empty())
    return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (isExecutableFile(path))
      return path;
    return std::nullopt;
  }
  const std::string searchPath = env.get("PATH").value_or("/bin:/usr/bin");
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = searchPath.find(':', begin);
    std::string dir = searchPath.substr(begin, end == std::string::npos ? end : end - begin);
    std::string candidate = dir.empty() ? std::string(name) : dir + "/" + std::string(name);
    if (dir.empty())
      candidate = "./" + candidate;
    if (isExecutableFile(candidate))
      return candidate;
    if (end == std::string::npos)
      return std::nullopt;
    begin = end + 1;
  }
}

struct ChildProcess::Impl {
  Impl(const asio::any_io_executor& ex, pid_t p, int pidfd, int in, int out)
      : pid(p), exitWatch(ex, pidfd), input(ex, in), output(ex, out) {}

  // Collects the exit status; the pidfd has reported the exit, so this does not block.
  void reap() {
    if (status)
      return;
    int st = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    status = r == pid ? st : -1;  // -1: somebody else reaped it
    boost::system::error_code ignored;
    exitWatch.close(ignored);
  }

  // What the child left in the pipe before it exited; the pipe end is non-blocking.
  void drainOutput(std::string* sink) {
    std::array<char, 4096> buf;
    for (;;) {
      ssize_t n = ::read(output.native_handle(), buf.data(), buf.size());
      if (n > 0) {
        if (sink)
          sink->append(buf.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      break;
    }
  }

  // Throws operation_aborted when the awaiting coroutine is cancelled.
  asio::awaitable<void> awaitExit() {
    // The exit may already have been seen, in a race that the output's end won.
    if (status)
      co_return;
    co_await exitWatch.async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
    reap();
  }

  // Reads until end of file; true when it got there, false on a read error.
  asio::awaitable<bool> readToEnd(std::string* sink) {
    std::array<char, 4096> buf;
    for (;;) {
      auto [ec, n] =
          co_await output.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
      if (sink)
        sink->append(buf.data(), n);
      if (!ec)
        continue;
      if (isAborted(ec))
        throw boost::system::system_error(ec);
      co_return ec == asio::error::eof;
    }
  }

  pid_t pid;
  asio::posix::stream_descriptor exitWatch;
  asio::posix::stream_descriptor input;
  asio::posix::stream_descriptor output;
  std::optional<int> status;
};

std::unique_ptr<ChildProcess> ChildProcess::start(const asio::any_io_executor& executor,
                                                  const LaunchSpec& spec,
                                                  const ProcessEnvironment& env,
                                                  std::error_code* error) {
  auto fail = [error](int err) -> std::unique_ptr<ChildProcess> {
    if (error)
      *error = std::error_code(err, std::generic_category());
    return nullptr;
  };
  const auto path = findProgram(spec.program, env);
  if (!path)
    return fail(ENOENT);

  Pipe in, out;
  if (!in.open() || !out.open()) {
    const int err = errno;
    in.close();
    out.close();
    return fail(err);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argStrings;
  argStrings.reserve(spec.args.size() + 1);
  argStrings.push_back(spec.program);
  argStrings.insert(argStrings.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = env.entries();
  std::vector<char*> envp;
  for (auto& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawnError =
      ::posix_spawn(&pid, path->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in.read);
  ::close(out.write);
  if (spawnError != 0) {
    ::close(in.write);
    ::close(out.read);
    return fail(spawnError);
  }

  // Through syscall(): the C library header of this call lacks C linkage in C++.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Without a pidfd the exit cannot be awaited without blocking a worker: give up cleanly.
    const int err = errno;
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(in.write);
    ::close(out.read);
    return fail(err);
  }
  setNonBlocking(in.write);
  setNonBlocking(out.read);
  return std::unique_ptr<ChildProcess>(
      new ChildProcess(std::make_unique<Impl>(executor, pid, pidfd, in.write, out.read)));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  if (!impl_->status) {
    ::kill(-impl_->pid, SIGKILL);
    impl_->reap();
  }
}

asio::awaitable<void> ChildProcess::writeInputAndClose(std::string_view input) {
  auto& in = impl_->input;
  while (!input.empty() && in.is_open()) {
    ssize_t n = writeWithoutSigpipe(in.native_handle(), input.data(), input.size());
    if (n > 0) {
      input.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto [ec] = co_await in.async_wait(asio::posix::descriptor_base::wait_write,
                                         asio::as_tuple(asio::use_awaitable));
      if (!ec)
        continue;
    }
    break;  // EPIPE and every other failure: the child does not want the rest
  }
  boost::system::error_code ignored;
  in.close(ignored);
}

asio::awaitable<bool> ChildProcess::pumpUntilExit(std::string* sink) {
  Impl& p = *impl_;
  bool readOk = true;
  if (p.output.is_open()) {
    auto first = co_await (p.readToEnd(sink) || p.awaitExit());
    if (first.index() == 0) {
      readOk = std::get<0>(first);
    } else {
      p.drainOutput(sink);
    }
  }
  co_await p.awaitExit();
  boost::system::error_code ignored;
  p.output.close(ignored);
  co_return readOk;
}

asio::awaitable<void> ChildProcess::wait() {
  co_await pumpUntilExit(nullptr);
}

asio::awaitable<std::optional<std::string>> ChildProcess::waitCollectingOutput() {
  std::string out;
  const bool ok = co_await pumpUntilExit(&out);
  if (!ok)
    co_return std::nullopt;
  co_return out;
}

void ChildProcess::kill() {
  if (!impl_->status)
    ::kill(-impl_->pid, SIGKILL);
}

int ChildProcess::pid() const {
  return impl_->pid;
}

std::optional<int> ChildProcess::exitStatus() const {
  return impl_->status;
}

}  // namespace sorabel::speech
