// One child process with a pipe on each of standard input and standard output and standard
// error on the null device: the seam through which the script runner and the native engines
// start programs. Spawned without a shell, every descriptor of ours close-on-exec, the child in
// a process group of its own so that kill() also reaches the programs it started.
//
// Thread safety: a ChildProcess is owned by one coroutine and used from that coroutine's
// executor, which must be a strand (or a single-threaded context) when the waits are raced
// against each other with awaitable operators. findProgram and ProcessEnvironment are plain
// values usable from any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace sorabel::speech {

// The environment children receive: the host's own, read at each start, unless replaced.
class ProcessEnvironment {
 public:
  ProcessEnvironment() = default;
  // Exactly these "NAME=value" entries.
  explicit ProcessEnvironment(std::vector<std::string> entries);
  // A copy with NAME set to `value` (added, or replacing the old value); tests use it to give
  // their children a PATH of stand-in programs without touching the host's own.
  ProcessEnvironment with(std::string_view name, std::string_view value) const;

  std::vector<std::string> entries() const;
  // The value of NAME, or nullopt when it is not set.
  std::optional<std::string> get(std::string_view name) const;

 private:
  std::optional<std::vector<std::string>> entries_;  // nullopt: the host's
};

// The program search of execvp over the PATH of `env` (not of the host, so a test can change
// it for its children alone): a name with a "/" is taken as it is, otherwise each PATH entry
// is tried in order (an empty entry means the working folder) for an executable regular
// file. PATH unset searches "/bin:/usr/bin", as the C library does.
std::optional<std::string> findProgram(std::string_view name, const ProcessEnvironment& env);

struct LaunchSpec {
  std::string program;            // looked up with findProgram
  std::vector<std::string> args;  // argv[1..]; argv[0] is `program` as given
};

class ChildProcess {
 public:
  // Starts the program in the host's working folder. Returns nullptr, with `error` set when
  // given, when the program is not found or cannot be started; nothing is left running then.
  static std::unique_ptr<ChildProcess> start(const boost::asio::any_io_executor& executor,
                                             const LaunchSpec& spec, const ProcessEnvironment& env,
                                             std::error_code* error = nullptr);

  // A child not yet reaped is killed and reaped here, so an abandoned child never outlives
  // its owner as a zombie or a stray process (the host itself never destroys a running one).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `input` to the child's standard input without blocking the thread, then
  // closes it. A child that has already closed its end (or ended) makes the write stop
  // early; that is ignored. Call at most once.
  boost::asio::awaitable<void> writeInputAndClose(std::string_view input);

  // Waits for the child to exit, reading and discarding its standard output meanwhile so that
  // a chatty child never blocks on a full pipe. Honours the awaiting coroutine's cancellation
  // slot (throws operation_aborted), so it can be raced against another wait.
  boost::asio::awaitable<void> wait();

  // Like wait(), but keeps the output: everything the child wrote before it exited (output
  // of programs it left running is not awaited). nullopt when reading failed.
  boost::asio::awaitable<std::optional<std::string>> waitCollectingOutput();

  // Ends the child and its process group at once (SIGKILL). It must still be awaited.
  void kill();

  int pid() const;
  // The wait status once the child has been reaped.
  std::optional<int> exitStatus() const;

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  boost::asio::awaitable<bool> pumpUntilExit(std::string* sink);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sorabel::speech
