/*
 * Stands in for the host's surroundings and turns what the host does into lines of text that tests
 * can compare. Host wires the parts together around one shared Log, so calls that reach different
 * collaborators end up in a single order. Stream tasks run on strands over the host's executor and
 * post until their handle cancels them. Time for the flood rule sits in a block shared with the
 * clocks handed out, and due calls run on the thread that advances it. Queued speech is drained
 * separately, on an event loop of its own.
 */
#include "fakes.h"

#include "donations/donation_pipeline.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <thread>

namespace sorabel::testing {

namespace asio = boost::asio;

void Log::add(std::string line) {
  {
    // The lock ends before the notification, so a woken waiter doesn't run straight into a held
    // mutex.
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  changed_.notify_all();
}

std::vector<std::string> Log::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool Log::waitUntil(const std::function<bool(const std::vector<std::string>&)>& pred) const {
  std::unique_lock lock(mutex_);
  // At the timeout the predicate is tested one last time and its result returned. It runs with the
  // mutex held, so it must not call back into this Log, which would deadlock.
  return changed_.wait_for(lock, kGenerousWait, [&] { return pred(lines_); });
}

bool Log::waitForCount(std::size_t n) const {
  return waitUntil([n](const std::vector<std::string>& l) { return l.size() >= n; });
}

// Owned jointly by the launcher's list and the cancel function in the handle. The flag has its own
// mutex because tests read it from other threads, off the strand.
struct FakeStreamLauncher::Task {
  Task(std::size_t n, std::string k, asio::any_io_executor ex)
      : id(n), key(std::move(k)), strand(asio::make_strand(ex)) {}
  std::size_t id;
  std::string key;
  asio::any_io_executor strand;
  asio::cancellation_signal signal;  // strand only
  std::mutex mutex;
  bool cancelled = false;  // GUARDED_BY(mutex)
};

namespace {

// At first each step holds its strand for a moment before it posts, the way a task does that
// is busy when the cancel arrives: the cancel queues behind the step, and a successor started
// without waiting for it would post in between. Later the task posts once per millisecond.
asio::awaitable<void> emitStatuses(std::string prefix, std::shared_ptr<HostState> state) {
  constexpr int kBusyPosts = 200;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (int n = 0;; ++n) {
    // Blocks the thread instead of suspending, which is what keeps the strand occupied. Steps 1 to
    // 199 do this, so the busy phase lasts at least about 20 ms.
    if (n > 0 && n < kBusyPosts)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Checked after the sleep and with no suspension before the post, so a cancel on the same
    // strand can't slip in between the two.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      co_return;
    postHostEvent(*state, prefix + (n == 0 ? "connecting" : "connected"));
    if (n < kBusyPosts) {
      // Goes to the back of the strand's queue, which gives a waiting cancel its turn before the
      // next step.
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      continue;
    }
    timer.expires_after(std::chrono::milliseconds(1));
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec)
      co_return;
  }
}

}  // namespace

TaskHandle FakeStreamLauncher::start(std::string streamKey, std::shared_ptr<HostState> state) {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mutex_);
    // The id is the task's index in the list. Taking it and appending under one lock keeps ids and
    // start order in step when several threads start tasks.
    task = std::make_shared<Task>(tasks_.size(), std::move(streamKey), state->executor);
    tasks_.push_back(task);
  }
  if (emit_) {
    // Binding the slot lets the task's signal reach the coroutine. The handler discards the
    // exception with which a cancelled wait may end it.
    asio::co_spawn(task->strand,
                   emitStatuses("T" + std::to_string(task->id) + ":", std::move(state)),
                   asio::bind_cancellation_slot(task->signal.slot(), [](std::exception_ptr) {}));
  }
  // Sharing ownership keeps the signal alive for a handle that outlives the launcher. The flag's
  // lock is released before the signal is emitted, so nothing resumed by it runs under that mutex.
  return TaskHandle(task->strand, [task] {
    {
      std::lock_guard lock(task->mutex);
      task->cancelled = true;
    }
    // A spawned coroutine reacts by default to terminal cancellation alone; a weaker type would be
    // filtered out.
    task->signal.emit(asio::cancellation_type::terminal);
  });
}

std::vector<std::string> FakeStreamLauncher::startedKeys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& t : tasks_)
    keys.push_back(t->key);
  return keys;
}

std::vector<std::size_t> FakeStreamLauncher::runningTasks() const {
  std::lock_guard lock(mutex_);
  std::vector<std::size_t> ids;
  for (const auto& t : tasks_) {
    // The launcher's mutex is taken first and the task's second. Cancelling takes just the task's,
    // so the two can't block each other.
    std::lock_guard taskLock(t->mutex);
    if (!t->cancelled)
      ids.push_back(t->id);
  }
  return ids;
}

std::size_t FakeStreamLauncher::running() const {
  return runningTasks().size();
}

asio::awaitable<PushOutcome> FakePushClient::push(SessionState session, std::string body) {
  log_->add("push-begin " + session.token + " " + session.api + " " + body);
  // Gives other work on the executor a turn while the push is open. An exception from the hook
  // below skips both the closing line and the outcome.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  if (duringPush)
    duringPush();
  log_->add("push-end");
  // Read at the end, so an outcome set while the push is open already counts for it.
  co_return outcome_;
}

asio::awaitable<std::optional<std::string>> FakeVoiceLister::listVoices() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  co_return output_;
}

// The clocks handed out share ownership of this, so they work even after the ManualFloodClock is
// gone. The multimap keeps calls for equal time points in the order they were added.
struct ManualFloodClock::Shared {
  std::mutex mutex;
  FloodClock::TimePoint now{};
  std::multimap<FloodClock::TimePoint, std::function<void()>> due;
};

ManualFloodClock::ManualFloodClock() : shared_(std::make_shared<Shared>()) {}

FloodClock ManualFloodClock::clock() {
  return FloodClock{
      [shared = shared_] {
        std::lock_guard lock(shared->mutex);
        return shared->now;
      },
      [shared = shared_](const asio::any_io_executor&, FloodClock::TimePoint when,
                         std::function<void()> f) {
        std::lock_guard lock(shared->mutex);
        shared->due.emplace(when, std::move(f));
      },
  };
}

void ManualFloodClock::advance(std::chrono::steady_clock::duration d) {
  std::unique_lock lock(shared_->mutex);
  shared_->now += d;
  // Time has already moved by the full step, so a call sees the final time and not its own due
  // time. The check is repeated after each call, so one that schedules another already due has it
  // run in the same advance.
  while (!shared_->due.empty() && shared_->due.begin()->first <= shared_->now) {
    // Taken out of the map before unlocking, because the call may add entries of its own.
    auto f = std::move(shared_->due.begin()->second);
    shared_->due.erase(shared_->due.begin());
    lock.unlock();  // the call asks the clock for the time
    f();
    lock.lock();
  }
}

void ManualFloodClock::skip(std::chrono::steady_clock::duration d) {
  std::lock_guard lock(shared_->mutex);
  shared_->now += d;
}

std::size_t ManualFloodClock::pending() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->due.size();
}

// The log and the flood clock are declared before the push client, so they exist when the
// initializers and the body use them. The state comes last because it takes over the finished
// services.
Host::Host(asio::any_io_executor executor, PushOutcome outcome, bool emitStatuses,
           std::optional<std::string> voices)
    : stream(std::make_shared<FakeStreamLauncher>(emitStatuses)),
      push(std::make_shared<FakePushClient>(log, outcome)) {
  Services services;
  services.stream = stream;
  services.pipeline = makeDonationPipeline(NotificationFlood::create({}, floodClock.clock()));
  services.push = push;
  services.notifier = std::make_shared<FakeNotifier>(log);
  services.voices = std::make_shared<FakeVoiceLister>(std::move(voices));
  services.urls = std::make_shared<FakeUrlOpener>(log);
  state = std::make_shared<HostState>(std::move(executor), std::make_shared<RecordingSink>(log),
                                      std::move(services));
}

std::vector<std::string> Host::drainSpeech() {
  static const std::string kEnd = "\x01end-of-drain";
  // Marks the end of what is queued now, so the loop below stops there instead of waiting for
  // more. A second drain returns just what was queued since.
  state->speechQueue->push(kEnd);
  std::vector<std::string> texts;
  // A private loop makes this usable after the host's own context has run out of work and stopped.
  asio::io_context local;
  asio::co_spawn(
      local,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto text = co_await state->speechQueue->pop();
          if (!text || *text == kEnd)
            co_return;
          texts.push_back(std::move(*text));
        }
      },
      [](std::exception_ptr) {});
  local.run();
  return texts;
}

}  // namespace sorabel::testing
