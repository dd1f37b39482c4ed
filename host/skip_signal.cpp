#include "host/skip_signal.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace sorabel {

namespace asio = boost::asio;

// A one-slot buffered channel: a wake that arrives before the waiter suspends is kept in the
// buffer instead of being lost, and the channel deals with the waiter's cancellation slot.
struct SkipSignal::Waiter {
  explicit Waiter(const asio::any_io_executor& ex) : wake(ex, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
};

SkipSignal::SkipSignal() = default;
SkipSignal::~SkipSignal() = default;

void SkipSignal::fire() {
  std::list<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    woken.swap(waiters_);
  }
  // Outside the lock: a send may resume the waiter inline, and the waiter takes the lock.
  for (auto& w : woken)
    w->wake.try_send(boost::system::error_code{});
}

asio::awaitable<void> SkipSignal::wait() {
  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lock(mutex_);
    waiters_.push_back(waiter);
  }
  boost::system::error_code ec;
  try {
    co_await waiter->wake.async_receive(asio::use_awaitable);
  } catch (const boost::system::system_error& e) {
    ec = e.code();
  }
  if (!ec)
    co_return;
  // Cancelled through the slot: unregister, unless fire() has already taken the waiter out.
  {
    std::lock_guard lock(mutex_);
    waiters_.remove(waiter);
  }
  throw boost::system::system_error(asio::error::operation_aborted);
}

std::size_t SkipSignal::waiterCount() {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace sorabel
