// The shared host state: created once at start-up and shared with every task.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/product.h"
#include "host/event_sink.h"
#include "host/services.h"
#include "host/session_state.h"
#include "host/skip_signal.h"
#include "host/speech_queue.h"
#include "host/task_handle.h"

namespace sorabel {

// The language the control panel shows, for the few texts the host writes itself.
enum class PanelLanguage : std::uint8_t { Indonesian, English };

// The StreamClient slot: the running task's handle (once cancelled, it stays until the newest
// restart replaces it, so overlapping restarts all wait for the same cancel) and the number of
// the newest restart (logout is one too). The number lets a restart that was overtaken by a
// newer one notice it and neither start nor report anything (see restartStream).
struct StreamSlot {
  TaskHandle task;
  std::uint64_t generation = 0;
};

// Thread safety: every member may be used from any thread. The session lock and the slot lock
// are plain mutexes held only to read, copy or replace a value (and, for the slot, to start
// the successor task, which only spawns it), never across a wait and never both at once: a
// holder never suspends, so a waiter is delayed by a copy at most and never stalls a worker
// behind a network request, a child process or a timer.
struct HostState {
  HostState(boost::asio::any_io_executor executor, std::shared_ptr<EventSink> eventProxy,
            Services services);

  boost::asio::any_io_executor executor;  // the runtime: every task is spawned here
  std::shared_ptr<EventSink> eventProxy;  // thread-safe
  std::shared_ptr<SpeechQueue> speechQueue;
  SkipSignal skipSignal;
  Services services;  // set at start-up, then read-only
  std::atomic<PanelLanguage> panelLanguage{PanelLanguage::Indonesian};  // set by "session"

  SessionState sessionCopy() const;
  void setSession(SessionState s);

  // The record (compact JSON, as pushed) of the newest alert that went to the overlay, for the
  // streamer's "replay the last alert"; empty before the first one.
  void setLastAlert(std::string record);
  std::string lastAlert() const;
  // Runs f(SessionState&) under the session lock; f must not wait.
  template <class F>
  auto withSession(F&& f) {
    std::lock_guard lock(sessionMutex_);
    return f(session_);
  }

  // Takes the handle out of the slot (under the slot lock), leaving it empty.
  TaskHandle takeStream();
  // Puts a handle into the slot, returning the one that was there (under the slot lock).
  TaskHandle swapStream(TaskHandle h);
  // Runs f(StreamSlot&) under the slot lock; f must not wait or touch the session.
  template <class F>
  auto withStreamSlot(F&& f) {
    std::lock_guard lock(slotMutex_);
    return f(slot_);
  }

 private:
  mutable std::mutex sessionMutex_;
  SessionState session_;  // GUARDED_BY(sessionMutex_)
  mutable std::mutex lastAlertMutex_;
  std::string lastAlert_;  // GUARDED_BY(lastAlertMutex_)
  std::mutex slotMutex_;
  StreamSlot slot_;  // GUARDED_BY(slotMutex_)
};

// Posts one script for the control panel; any thread, never blocks.
void postHostEvent(const HostState& state, std::string script);

}  // namespace sorabel
