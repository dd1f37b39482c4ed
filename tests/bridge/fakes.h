// Recording collaborators for the host core's tests: an event sink, a stream launcher, a push
// client, a notifier, a voice lister and a URL opener. Every recorder is thread-safe and can
// wait, with a bounded timeout, for what it expects.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "donations/notification_flood.h"
#include "host/host_state.h"

namespace sorabel::testing {

inline constexpr std::chrono::seconds kGenerousWait{20};

// A thread-safe list of lines that can be waited on.
class Log {
 public:
  void add(std::string line);
  std::vector<std::string> lines() const;
  // Waits until pred(lines) holds; false after kGenerousWait.
  bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& pred) const;
  bool waitForCount(std::size_t n) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Records every posted script in posting order.
class RecordingSink final : public EventSink {
 public:
  explicit RecordingSink(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void post(std::string script) override { log_->add(std::move(script)); }

 private:
  std::shared_ptr<Log> log_;
};

// Starts fake StreamClient tasks. Each task runs on its own strand with a cancellation signal
// and keeps the TaskHandle promise: it posts "T<n>:connecting", then "T<n>:connected" (as fast
// as it can at first, later every millisecond) until cancelled, checking its cancellation
// state on the strand before each post.
// With `emit` false the tasks post nothing and only wait to be cancelled.
class FakeStreamLauncher final : public StreamLauncher {
 public:
  explicit FakeStreamLauncher(bool emit) : emit_(emit) {}
  TaskHandle start(std::string streamKey, std::shared_ptr<HostState> state) override;

  std::vector<std::string> startedKeys() const;  // in start order; task n is startedKeys()[n]
  std::size_t running() const;                   // started and not yet cancelled
  std::vector<std::size_t> runningTasks() const;

 private:
  struct Task;
  const bool emit_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Task>> tasks_;
};

// Completes each push with the programmed outcome after one suspension, and logs
// "push-begin <token> <api> <body>" and "push-end" into the shared log. `duringPush`, when
// set, runs between the two.
class FakePushClient final : public PushClient {
 public:
  FakePushClient(std::shared_ptr<Log> log, PushOutcome outcome)
      : log_(std::move(log)), outcome_(outcome) {}
  boost::asio::awaitable<PushOutcome> push(SessionState session, std::string body) override;
  // The outcome of the pushes that end from now on (any thread).
  void setOutcome(PushOutcome outcome) { outcome_ = outcome; }

  std::function<void()> duringPush;

 private:
  std::shared_ptr<Log> log_;
  std::atomic<PushOutcome> outcome_;
};

// Logs "notify <title>|<body>".
class FakeNotifier final : public Notifier {
 public:
  explicit FakeNotifier(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void showNotification(std::string title, std::string body) override {
    log_->add("notify " + title + "|" + body);
  }

 private:
  std::shared_ptr<Log> log_;
};

class FakeVoiceLister final : public VoiceLister {
 public:
  explicit FakeVoiceLister(std::optional<std::string> output) : output_(std::move(output)) {}
  boost::asio::awaitable<std::optional<std::string>> listVoices() override;

 private:
  std::optional<std::string> output_;
};

// Logs "open <url>".
class FakeUrlOpener final : public UrlOpener {
 public:
  explicit FakeUrlOpener(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void open(const std::string& url) override { log_->add("open " + url); }

 private:
  std::shared_ptr<Log> log_;
};

// The flood rule's clock by hand: time moves only by advance(), and the calls the rule asks
// for at a time point run when advance() passes it (in the order of their time points).
class ManualFloodClock {
 public:
  ManualFloodClock();
  FloodClock clock();
  void advance(std::chrono::steady_clock::duration d);
  // Moves time on without running what falls due: a timer that is late.
  void skip(std::chrono::steady_clock::duration d);
  std::size_t pending() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// A host state whose event sink, push client, notifier and URL opener all log into one Log,
// so the order of their calls can be read off.
struct Host {
  Host(boost::asio::any_io_executor executor, PushOutcome outcome = PushOutcome::Delivered,
       bool emitStatuses = false, std::optional<std::string> voices = std::nullopt);

  std::shared_ptr<Log> log = std::make_shared<Log>();
  ManualFloodClock floodClock;  // the pipeline's flood rule of notifications runs on it
  std::shared_ptr<FakeStreamLauncher> stream;
  std::shared_ptr<FakePushClient> push;
  std::shared_ptr<HostState> state;

  // The texts queued for speech so far (drained without waiting).
  std::vector<std::string> drainSpeech();
};

}  // namespace sorabel::testing
