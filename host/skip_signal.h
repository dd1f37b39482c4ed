// A signal that wakes the tasks waiting at the moment it fires, and stores nothing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <list>
#include <memory>
#include <mutex>

namespace sorabel {

// Thread safety: fire() and wait() may be used from any thread. A waiter counts as current
// from the moment wait() has registered it (before its first suspension), so a fire() that
// races with the start of a wait either wakes it or happened before it; it is never lost.
class SkipSignal {
 public:
  SkipSignal();
  ~SkipSignal();
  SkipSignal(const SkipSignal&) = delete;
  SkipSignal& operator=(const SkipSignal&) = delete;

  // Wakes every current waiter; a task that starts waiting afterwards is not woken.
  void fire();

  // Completes when fire() is called after this wait began. Honours the awaiting coroutine's
  // cancellation slot (so it can be raced with `||`), in which case it throws
  // operation_aborted like any cancelled Asio operation. As with every Asio operation, the
  // cancellation must be emitted from the awaiting coroutine's executor: race it from a
  // coroutine on a strand (or a single-threaded context).
  boost::asio::awaitable<void> wait();

  // Number of registered waiters (for tests and diagnostics).
  std::size_t waiterCount();

 private:
  struct Waiter;
  std::mutex mutex_;
  std::list<std::shared_ptr<Waiter>> waiters_;  // GUARDED_BY(mutex_)
};

}  // namespace sorabel
