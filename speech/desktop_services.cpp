/*
 * Connects the engine coroutines and the output listing to the host's three service interfaces.
 * Each call makes a new strand and runs its child process there, so the work on one child is
 * serialized while separate calls stay independent. The objects hold only what they were
 * constructed with. The notifier does not wait for its task, whereas the two listers hand their
 * result to the awaiting caller.
 */
#include "speech/desktop_services.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "speech/audio_outputs.h"
#include "speech/engines.h"

namespace sorabel::speech {

namespace asio = boost::asio;

namespace {

// The parameters are values because this coroutine outlives the showNotification call that spawned
// it. startNotification takes `env` by reference, and the copy in this frame keeps that reference
// valid.
asio::awaitable<void> notificationTask(std::string title, std::string body,
                                       ProcessEnvironment env) {
  auto child = co_await startNotification(std::move(title), std::move(body), env);
  if (child)
    co_await child->wait();
}

class ChildNotifier final : public Notifier {
 public:
  ChildNotifier(asio::any_io_executor executor, ProcessEnvironment env)
      : executor_(std::move(executor)), env_(std::move(env)) {}

  void showNotification(std::string title, std::string body) override {
    // `env_` is copied, not moved, so that later calls still have it. `detached` also discards an
    // exception that leaves the task.
    asio::co_spawn(asio::make_strand(executor_),
                   notificationTask(std::move(title), std::move(body), env_), asio::detached);
  }

 private:
  asio::any_io_executor executor_;
  ProcessEnvironment env_;
};

class ChildVoiceLister final : public VoiceLister {
 public:
  explicit ChildVoiceLister(ProcessEnvironment env) : env_(std::move(env)) {}

  asio::awaitable<std::optional<std::string>> listVoices() override {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    // The coroutine reads `env_` through `this`, so the lister must outlive the await.
    co_return co_await asio::co_spawn(strand, collectVoiceList(env_), asio::use_awaitable);
  }

 private:
  ProcessEnvironment env_;
};

class PactlOutputLister final : public AudioOutputLister {
 public:
  explicit PactlOutputLister(ProcessEnvironment env) : env_(std::move(env)) {}

  asio::awaitable<std::optional<std::vector<AudioOutput>>> listOutputs() override {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, listAudioOutputs(env_), asio::use_awaitable);
  }

 private:
  ProcessEnvironment env_;
};

}  // namespace

std::shared_ptr<Notifier> makeNotifier(asio::any_io_executor executor, ProcessEnvironment env) {
  return std::make_shared<ChildNotifier>(std::move(executor), std::move(env));
}

std::shared_ptr<VoiceLister> makeVoiceLister(ProcessEnvironment env) {
  return std::make_shared<ChildVoiceLister>(std::move(env));
}

std::shared_ptr<AudioOutputLister> makeAudioOutputLister(ProcessEnvironment env) {
  return std::make_shared<PactlOutputLister>(std::move(env));
}

}  // namespace sorabel::speech
