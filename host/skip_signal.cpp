#include "host/skip_signal.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace sorabel {

namespace asio = boost::asio;

SkipSignal::SkipSignal() = default;
SkipSignal::~SkipSignal() = default;

void SkipSignal::fire() {
  std::list<std::shared_ptr<asio::steady_timer>> woken;
  {
    std::lock_guard lock(mutex_);
    woken.swap(waiters_);
  }
  // A timer's cancel() is not thread-safe against its own wait; run it on the timer's executor.
  for (auto& t : woken) asio::post(t->get_executor(), [t] { t->cancel(); });
}

asio::awaitable<void> SkipSignal::wait() {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                    asio::steady_timer::time_point::max());
  std::list<std::shared_ptr<asio::steady_timer>>::iterator pos;
  {
    std::lock_guard lock(mutex_);
    pos = waiters_.insert(waiters_.end(), timer);
  }
  auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  // fire() empties the list before it cancels, so a timer still listed was cancelled by the
  // awaiting coroutine's own cancellation slot, not by the signal.
  bool fired = true;
  {
    std::lock_guard lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it == pos && *it == timer) {
        waiters_.erase(it);
        fired = false;
        break;
      }
    }
  }
  if (!fired) throw boost::system::system_error(asio::error::operation_aborted);
  (void)ec;
}

}  // namespace sorabel
