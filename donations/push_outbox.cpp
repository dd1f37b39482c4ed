#include "donations/push_outbox.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/json.h"
#include "host/host_state.h"

namespace sorabel {

namespace asio = boost::asio;

namespace {

std::int64_t unixMsNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class FileBackedOutbox final : public PushOutbox,
                               public std::enable_shared_from_this<FileBackedOutbox> {
 public:
  FileBackedOutbox(asio::any_io_executor executor, std::shared_ptr<OutboxStore> store,
                   RetryPolicy policy)
      : strand_(asio::make_strand(executor)),
        timer_(strand_),
        slots_(executor, kPushesInFlight),
        store_(std::move(store)),
        policy_(policy) {}

  asio::awaitable<Result> submit(std::shared_ptr<HostState> state, OutboxEntry entry) override {
    store_->add(entry);
    {
      std::lock_guard lock(mutex_);
      if (failing_) {
        // Behind the ones that wait, so the service receives them in the order they came.
        tellLocked(*state, entry.id, true);
        startLoopLocked(state);
        co_return Result::Waiting;
      }
      firstAttempts_.insert(entry.id);
    }
    // A slot first: each push is a connection of its own, and a flood of them at once would
    // pass what the service lets one address hold. Slots are handed out in the order asked.
    co_await slots_.async_send(boost::system::error_code{}, asio::use_awaitable);
    const SlotRelease release{slots_};
    const PushOutcome outcome = co_await attempt(*state, entry);
    co_return settle(state, entry, outcome, true);
  }

  void resume(std::shared_ptr<HostState> state) override {
    std::lock_guard lock(mutex_);
    const std::size_t left = store_->size();
    if (left == 0)
      return;
    // What an earlier run left goes first; until one of them got through, new donations wait.
    failing_ = true;
    tellLocked(*state, "", true);
    startLoopLocked(state);
  }

  void wake() override {
    {
      std::lock_guard lock(mutex_);
      if (!looping_)
        return;
    }
    asio::post(strand_, [self = shared_from_this()] {
      self->woken_ = true;
      self->timer_.cancel();
    });
  }

  std::size_t waiting() const override {
    std::lock_guard lock(mutex_);
    return waitingLocked();
  }

 private:
  std::size_t waitingLocked() const { return store_->size() - firstAttempts_.size(); }

  // REQUIRES: mutex_ held, so that counts reach the page in the order they changed.
  void tellLocked(const HostState& state, std::string_view id, bool waiting) const {
    std::string script = "SR.onPushWait(";
    script += std::to_string(waitingLocked());
    script += ',';
    json::quoteTo(script, id);
    script += waiting ? ",true)" : ",false)";
    postHostEvent(state, std::move(script));
  }

  // REQUIRES: mutex_ held.
  void startLoopLocked(const std::shared_ptr<HostState>& state) {
    if (looping_)
      return;
    looping_ = true;
    asio::co_spawn(strand_, retryLoop(shared_from_this(), state), [](std::exception_ptr) {});
  }

  static asio::awaitable<PushOutcome> attempt(HostState& state, const OutboxEntry& entry) {
    if (!state.services.push)
      co_return PushOutcome::Failed;
    SessionState session{entry.token, entry.api, {}, {}};
    // A push client must not throw; should one do so anyway, the attempt counts as failed.
    try {
      co_return co_await state.services.push->push(std::move(session),
                                                   outboxPushBody(entry, unixMsNow()));
    } catch (const std::exception&) {
      co_return PushOutcome::Failed;
    }
  }

  Result settle(const std::shared_ptr<HostState>& state, const OutboxEntry& entry,
                PushOutcome outcome, bool first) {
    std::lock_guard lock(mutex_);
    if (first)
      firstAttempts_.erase(entry.id);
    switch (outcome) {
      case PushOutcome::Delivered:
      case PushOutcome::NotSent:  // no token: nobody could ever take it
        store_->remove(entry.id);
        if (outcome == PushOutcome::Delivered)
          failing_ = false;
        if (!first)
          tellLocked(*state, entry.id, false);
        return outcome == PushOutcome::Delivered ? Result::Delivered : Result::Refused;
      case PushOutcome::Refused:
        store_->remove(entry.id);
        if (!first)
          tellLocked(*state, entry.id, false);
        postHostEvent(*state, "SR.onPushFail()");
        return Result::Refused;
      case PushOutcome::Failed:
        break;
    }
    failing_ = true;
    if (first)
      tellLocked(*state, entry.id, true);
    startLoopLocked(state);
    return Result::Waiting;
  }

  // The oldest waiting donation, or nothing, in which case the loop has ended.
  std::optional<OutboxEntry> nextOrStop() {
    std::lock_guard lock(mutex_);
    auto next =
        store_->oldest([&](const OutboxEntry& e) { return !firstAttempts_.contains(e.id); });
    if (!next)
      looping_ = false;
    return next;
  }

  static asio::awaitable<void> retryLoop(std::shared_ptr<FileBackedOutbox> self,
                                         std::shared_ptr<HostState> state) {
    // co_spawn may start the loop inline, under the starter's lock: go on from the strand.
    co_await asio::post(self->strand_, asio::use_awaitable);
    auto delay = self->policy_.first;
    while (auto entry = self->nextOrStop()) {
      const PushOutcome outcome = co_await attempt(*state, *entry);
      self->settle(state, *entry, outcome, false);
      if (outcome != PushOutcome::Failed) {
        delay = self->policy_.first;
        continue;
      }
      if (!std::exchange(self->woken_, false)) {
        self->timer_.expires_after(delay);
        (void)co_await self->timer_.async_wait(asio::as_tuple(asio::use_awaitable));
        self->woken_ = false;
      }
      delay = std::min(delay * 2, self->policy_.longest);
    }
  }

  using Slots = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  // Frees the slot of a first attempt, however the attempt ended.
  struct SlotRelease {
    Slots& slots;
    ~SlotRelease() {
      slots.try_receive([](boost::system::error_code) {});
    }
  };

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;  // strand_ only
  Slots slots_;               // one buffered value per first attempt in flight
  bool woken_ = false;        // strand_ only: a wake that came while no wait was running
  const std::shared_ptr<OutboxStore> store_;
  const RetryPolicy policy_;

  mutable std::mutex mutex_;
  std::unordered_set<std::string> firstAttempts_;  // GUARDED_BY(mutex_)
  bool failing_ = false;                           // GUARDED_BY(mutex_): the last push failed
  bool looping_ = false;                           // GUARDED_BY(mutex_): the retry loop runs
};

}  // namespace

std::string outboxPushBody(const OutboxEntry& entry, std::int64_t nowMs) {
  const std::int64_t age = std::max<std::int64_t>(0, nowMs - entry.receivedAt);
  std::string body = R"({"age":)";
  body += std::to_string(age);
  body += R"(,"data":)";
  body += entry.record;
  if (entry.heldMs > 0) {
    body += R"(,"held":)";
    body += std::to_string(entry.heldMs);
  }
  body += R"(,"kind":"donation"})";
  return body;
}

std::shared_ptr<PushOutbox> makePushOutbox(asio::any_io_executor executor,
                                           std::shared_ptr<OutboxStore> store, RetryPolicy policy) {
  return std::make_shared<FileBackedOutbox>(std::move(executor), std::move(store), policy);
}

}  // namespace sorabel
