// A handle that can cancel one running task.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <optional>
#include <utility>

namespace sorabel {

// Owns the right to cancel a task. Dropping the handle does not cancel the task.
// cancel() may be called from any thread.
//
// A successor task may only start once its predecessor can post nothing more. Two forms keep
// that promise:
// - TaskHandle(cancel): `cancel` is called as is, and by the time it returns the task posts
//   nothing more (it may post the signal onto its strand, but it also closes the task's
//   reporting synchronously, under the lock the task reports under).
// - TaskHandle(strand, onStrand): the task runs on `strand` and posts only from there, after
//   checking its cancellation state; cancel() posts `onStrand` (which emits the task's
//   cancellation signal) onto that strand. A strand runs its handlers in order, so anything
//   posted to strand() after cancel() runs after the cancel has taken effect: restartStream
//   waits for that before it starts a successor.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  TaskHandle(boost::asio::any_io_executor strand, std::function<void()> onStrand)
      : strand_(std::move(strand)), cancel_(std::move(onStrand)) {}

  explicit operator bool() const { return static_cast<bool>(cancel_); }

  // The strand on which the cancel runs, when the handle knows it.
  const std::optional<boost::asio::any_io_executor>& strand() const { return strand_; }

  // Cancels the task (at most once) and empties the handle (the strand stays readable).
  void cancel() {
    auto c = std::exchange(cancel_, nullptr);
    if (!c)
      return;
    if (strand_)
      boost::asio::post(*strand_, std::move(c));
    else
      c();
  }

 private:
  std::optional<boost::asio::any_io_executor> strand_;
  std::function<void()> cancel_;
};

}  // namespace sorabel
