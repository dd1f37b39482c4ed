#include "host/speech_queue.h"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace sorabel {

namespace asio = boost::asio;

// A one-slot buffered channel: a ring that arrives while the receiver is between its check of
// the queue and its suspension stays in the buffer, so no wake-up is lost; extra rings while
// the buffer is full are redundant, since the receiver re-checks the queue after each one.
struct SpeechQueue::Doorbell {
  explicit Doorbell(const asio::any_io_executor& ex) : channel(ex, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> channel;
};

SpeechQueue::SpeechQueue(std::size_t limit) : limit_(limit) {}
SpeechQueue::~SpeechQueue() = default;

void SpeechQueue::ring() {
  std::shared_ptr<Doorbell> bell;
  {
    std::lock_guard lock(mutex_);
    bell = bell_;
  }
  // Outside the lock: a send may resume the receiver inline, and the receiver takes the lock.
  if (bell)
    bell->channel.try_send(boost::system::error_code{});
}

bool SpeechQueue::push(std::string text) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || muted_)
      return false;
    texts_.push_back(std::move(text));
    trimToLimit();
    notifyLocked();
  }
  ring();
  return true;
}

void SpeechQueue::trimToLimit() {
  while (limit_ != 0 && texts_.size() > limit_) {
    texts_.pop_front();
    ++dropped_;
  }
}

void SpeechQueue::notifyLocked() {
  if (observer_)
    observer_(SpeechQueueCounts{texts_.size(), dropped_});
}

void SpeechQueue::setLimit(std::size_t limit) {
  std::lock_guard lock(mutex_);
  if (limit_ == limit)
    return;
  limit_ = limit;
  const std::size_t before = texts_.size();
  trimToLimit();
  if (texts_.size() != before)
    notifyLocked();
}

std::size_t SpeechQueue::limit() {
  std::lock_guard lock(mutex_);
  return limit_;
}

std::size_t SpeechQueue::clear() {
  std::lock_guard lock(mutex_);
  const std::size_t removed = texts_.size();
  texts_.clear();
  if (removed != 0)
    notifyLocked();
  return removed;
}

bool SpeechQueue::setMuted(std::optional<bool> muted) {
  std::lock_guard lock(mutex_);
  muted_ = muted.value_or(!muted_);
  if (muted_ && !texts_.empty()) {
    texts_.clear();
    notifyLocked();
  }
  return muted_;
}

bool SpeechQueue::muted() {
  std::lock_guard lock(mutex_);
  return muted_;
}

SpeechQueueCounts SpeechQueue::counts() {
  std::lock_guard lock(mutex_);
  return SpeechQueueCounts{texts_.size(), dropped_};
}

void SpeechQueue::setObserver(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
  notifyLocked();
}

void SpeechQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ring();
}

asio::awaitable<std::optional<std::string>> SpeechQueue::pop() {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    std::shared_ptr<Doorbell> bell;
    {
      std::lock_guard lock(mutex_);
      if (!texts_.empty()) {
        std::string text = std::move(texts_.front());
        texts_.pop_front();
        notifyLocked();
        co_return text;
      }
      if (closed_)
        co_return std::nullopt;
      if (!bell_)
        bell_ = std::make_shared<Doorbell>(executor);
      bell = bell_;
    }
    try {
      co_await bell->channel.async_receive(asio::use_awaitable);
    } catch (const boost::system::system_error&) {
      throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
}

}  // namespace sorabel
