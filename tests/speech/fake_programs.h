// Test support: a temporary folder of stand-in programs (symbolic links to tests/speech/fakes)
// and the records the stand-ins leave, one per call. The children find the stand-ins through
// the PATH of the ProcessEnvironment handed to them; the test process's own PATH is untouched.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "speech/child_process.h"

namespace sorabel::speech::testing {

// A fresh folder under the test's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One call of a stand-in.
struct FakeCall {
  std::string program;
  std::vector<std::string> argv;  // without argv[0]
  std::string input;
  int pid = 0;
  std::optional<int> grandchild;   // the child a SLOW call waits on
  std::optional<long long> start;  // ns, once its input had ended
  std::optional<long long> end;    // ns, missing when it was killed
};

class FakePrograms {
 public:
  // A folder holding links to the named stand-ins ("powershell", "espeak-ng", "notify-send").
  explicit FakePrograms(std::vector<std::string> programs);

  // Adds one more stand-in to the folder, e.g. between two utterances.
  void install(const std::string& program) const;

  // PATH is the folder alone; SORABEL_FAKE_LOG names the record folder; `extra` is added.
  ProcessEnvironment environment(std::vector<std::pair<std::string, std::string>> extra = {}) const;

  // The calls so far, in the order they began.
  std::vector<FakeCall> calls() const;

  // Waits (polling, at most 20 s) until `done(calls())` holds; returns the calls then.
  std::vector<FakeCall> waitFor(
      const std::function<bool(const std::vector<FakeCall>&)>& done) const;
  // Waits until `count` calls have finished (have an end time).
  std::vector<FakeCall> waitForFinished(std::size_t count) const;

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::filesystem::path bin_, log_;
};

std::filesystem::path fakesSourceDir();

// Polls `done` every 10 ms for at most `limit`; false when it never held.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Whether a process with this pid still exists (not counting a zombie we have not reaped).
bool processAlive(int pid);

}  // namespace sorabel::speech::testing

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

namespace sorabel::speech::testing {

// Runs one coroutine on a new strand of `executor` and waits for its result (or exception).
template <class T>
T runOn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> body) {
  return boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(body),
                               boost::asio::use_future)
      .get();
}

}  // namespace sorabel::speech::testing
