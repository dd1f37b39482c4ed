// A handle that can cancel one running task.
#pragma once

#include <functional>
#include <utility>

namespace sorabel {

// Owns the right to cancel a task. Dropping the handle does not cancel the task.
// cancel() may be called from any thread; the cancel function posts onto the task's strand.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}

  explicit operator bool() const { return static_cast<bool>(cancel_); }

  // Cancels the task (at most once) and empties the handle.
  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }

 private:
  std::function<void()> cancel_;
};

}  // namespace sorabel
