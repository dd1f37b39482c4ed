#include "host/speech_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace sorabel {

namespace asio = boost::asio;

SpeechQueue::SpeechQueue() = default;
SpeechQueue::~SpeechQueue() = default;

bool SpeechQueue::push(std::string text) {
  std::shared_ptr<asio::steady_timer> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    texts_.push_back(std::move(text));
    wake = std::move(waiter_);
  }
  if (wake) asio::post(wake->get_executor(), [wake] { wake->cancel(); });
  return true;
}

void SpeechQueue::close() {
  std::shared_ptr<asio::steady_timer> wake;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake = std::move(waiter_);
  }
  if (wake) asio::post(wake->get_executor(), [wake] { wake->cancel(); });
}

asio::awaitable<std::optional<std::string>> SpeechQueue::pop() {
  for (;;) {
    std::shared_ptr<asio::steady_timer> timer;
    {
      std::lock_guard lock(mutex_);
      if (!texts_.empty()) {
        std::string text = std::move(texts_.front());
        texts_.pop_front();
        co_return text;
      }
      if (closed_) co_return std::nullopt;
      timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                   asio::steady_timer::time_point::max());
      waiter_ = timer;
    }
    auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    (void)ec;
    // Cancellation of the receiving task itself surfaces here as a thrown error.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
      throw boost::system::system_error(asio::error::operation_aborted);
  }
}

}  // namespace sorabel
