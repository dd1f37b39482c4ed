// Test support for the Saweria link and the push client: recorders with timestamps, a test
// certificate authority made at run time, and Node peers started as child processes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/event_sink.h"
#include "saweria/stream_client.h"

namespace sorabel::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Stamped {
  std::string text;
  Clock::time_point at;
};

// A thread-safe list of stamped texts with waiting.
class Recorder {
 public:
  void add(std::string text);
  std::vector<Stamped> snapshot() const;
  std::vector<std::string> texts() const;
  // Waits until pred(all texts so far) holds; false at the timeout.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& pred,
               milliseconds timeout) const;
  // Waits until at least n texts are recorded.
  bool waitForCount(std::size_t n, milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Stamped> items_;
};

// Records statuses and text messages of a StreamClient task.
class RecordingObserver final : public StreamObserver {
 public:
  void status(std::string_view code) override { statuses.add(std::string(code)); }
  void text(std::string_view message) override { messages.add(std::string(message)); }
  Recorder statuses;
  Recorder messages;
};

// Records host events (the scripts for the control panel).
class RecordingSink final : public EventSink {
 public:
  void post(std::string script) override { scripts.add(std::move(script)); }
  Recorder scripts;
};

// Fast delays for tests; connectLimit is kept generous unless a test is about it.
StreamDelays fastDelays();

// A certificate authority made at run time, and server certificates it signs.
class TestAuthority {
 public:
  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  struct Leaf {
    std::string certPem;
    std::string keyPem;
  };
  // A server certificate for `dnsName`, valid from now+notBefore to now+notAfter.
  Leaf issue(const std::string& dnsName, std::chrono::seconds notBefore = std::chrono::hours(-1),
             std::chrono::seconds notAfter = std::chrono::hours(24)) const;
  const std::string& certPem() const { return certPem_; }

 private:
  struct Keys;
  Keys* keys_;
  std::string certPem_;
};

// A Node.js peer from tests/link/peers, started with arguments; it prints "PORT <n>" first,
// then one line per event. Killed when destroyed.
class NodePeer {
 public:
  // nullopt when node is not on PATH or the peer did not report its port.
  static std::optional<NodePeer> start(const std::string& script,
                                       const std::vector<std::string>& args);
  NodePeer(NodePeer&& other) noexcept;
  NodePeer& operator=(NodePeer&&) = delete;
  ~NodePeer();

  int port() const { return port_; }
  // The next line of the peer's output, or nullopt at the timeout / end of output.
  std::optional<std::string> nextLine(milliseconds timeout);
  // Lines until one starts with `prefix` (returned), or nullopt.
  std::optional<std::string> lineStartingWith(std::string_view prefix, milliseconds timeout);

 private:
  NodePeer(int pid, int fd) : pid_(pid), fd_(fd) {}
  int pid_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::string pending_;
};

// True when `node` runs and the ws package resolves from the source tree.
bool nodeAvailable();

}  // namespace sorabel::test
