// The unbounded first-in-first-out queue of texts to speak: many senders, one receiver.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sorabel {

// Thread safety: push() and close() from any thread; pop() from the one receiving task.
class SpeechQueue {
 public:
  SpeechQueue();
  ~SpeechQueue();
  SpeechQueue(const SpeechQueue&) = delete;
  SpeechQueue& operator=(const SpeechQueue&) = delete;

  // Appends a text; false (the text dropped) once the queue is closed.
  bool push(std::string text);

  // Waits for the next text; nullopt once the queue is closed and empty. Honours the
  // awaiting coroutine's cancellation slot (throws operation_aborted); no text is lost then.
  boost::asio::awaitable<std::optional<std::string>> pop();

  // Texts already queued can still be popped; later pushes are refused.
  void close();

 private:
  struct Doorbell;
  void ring();

  std::mutex mutex_;
  std::deque<std::string> texts_;   // GUARDED_BY(mutex_)
  bool closed_ = false;             // GUARDED_BY(mutex_)
  std::shared_ptr<Doorbell> bell_;  // GUARDED_BY(mutex_); made by the first pop() that waits
};

}  // namespace sorabel
