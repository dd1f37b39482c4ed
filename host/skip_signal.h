// A signal that wakes the tasks waiting at the moment it fires, and stores nothing.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <list>
#include <memory>
#include <mutex>

namespace boost::asio {
class steady_timer;
}

namespace sorabel {

// Thread safety: fire() and wait() may be used from any thread.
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
  // operation_aborted like any cancelled Asio operation.
  boost::asio::awaitable<void> wait();

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<boost::asio::steady_timer>> waiters_;  // GUARDED_BY(mutex_)
};

}  // namespace sorabel
