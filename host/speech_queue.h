// The first-in-first-out queue of texts to speak: many senders, one receiver, an optional
// bound on how many texts wait.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sorabel {

// How many texts wait to be spoken, and how many waiting texts the bound has dropped since
// the queue was made.
struct SpeechQueueCounts {
  std::size_t waiting = 0;
  std::uint64_t dropped = 0;
  friend bool operator==(const SpeechQueueCounts&, const SpeechQueueCounts&) = default;
};

// The bound the host starts with, and keeps while the settings name none. A flood of
// donations at the pace of a real voice would otherwise leave speech hours behind.
inline constexpr std::size_t kDefaultSpeechQueueLimit = 20;

// Thread safety: every call from any thread, except pop(), which belongs to the one receiving
// task. Past the limit, a push drops the oldest waiting text (the newest donations are the
// ones the stream is still about); a limit of 0 keeps every text.
class SpeechQueue {
 public:
  // Called after every change of the counts, in the order of the changes, under the queue's
  // lock: it must not block and must not call back into the queue.
  using Observer = std::function<void(SpeechQueueCounts)>;

  explicit SpeechQueue(std::size_t limit = 0);
  ~SpeechQueue();
  SpeechQueue(const SpeechQueue&) = delete;
  SpeechQueue& operator=(const SpeechQueue&) = delete;

  // Appends a text, dropping the oldest waiting ones beyond the limit; false (the text
  // dropped, nothing counted) once the queue is closed, or while it is muted.
  bool push(std::string text);

  // Waits for the next text; nullopt once the queue is closed and empty. Honours the
  // awaiting coroutine's cancellation slot (throws operation_aborted); no text is lost then.
  boost::asio::awaitable<std::optional<std::string>> pop();

  // Texts already queued can still be popped; later pushes are refused.
  void close();

  // A new bound (0: none). Lowering it below the number waiting drops the oldest at once.
  void setLimit(std::size_t limit);
  std::size_t limit();

  // Removes every waiting text (the streamer's "skip all"); they do not count as dropped.
  // Returns how many were removed.
  std::size_t clear();

  SpeechQueueCounts counts();

  // Muted, the queue keeps nothing: muting removes every waiting text (not counted as
  // dropped) and refuses pushes until it is unmuted; texts of the muted time are never spoken.
  // `muted` nullopt toggles; returns the new state. The speaker checks muted() before each
  // utterance, so a text already taken is not started either.
  bool setMuted(std::optional<bool> muted);
  bool muted();

  // Replaces the observer (an empty function: none) and calls the new one once with the
  // counts of the moment.
  void setObserver(Observer observer);

 private:
  struct Doorbell;
  void ring();
  // REQUIRES: mutex_ is held.
  void trimToLimit();
  void notifyLocked();

  std::mutex mutex_;
  std::deque<std::string> texts_;   // GUARDED_BY(mutex_)
  std::size_t limit_;               // GUARDED_BY(mutex_)
  std::uint64_t dropped_ = 0;       // GUARDED_BY(mutex_)
  bool closed_ = false;             // GUARDED_BY(mutex_)
  bool muted_ = false;              // GUARDED_BY(mutex_)
  Observer observer_;               // GUARDED_BY(mutex_)
  std::shared_ptr<Doorbell> bell_;  // GUARDED_BY(mutex_); made by the first pop() that waits
};

}  // namespace sorabel
