/*
 * Keeps the session, the newest alert and the stream slot behind one mutex each, and passes values
 * in and out by copy or move, so callers of these functions hold no reference into guarded state.
 */
#include "host/host_state.h"

#include <utility>

namespace sorabel {

HostState::HostState(boost::asio::any_io_executor ex, std::shared_ptr<EventSink> sink, Services s)
    : executor(std::move(ex)),
      eventProxy(std::move(sink)),
      speechQueue(std::make_shared<SpeechQueue>(kDefaultSpeechQueueLimit)),
      services(std::move(s)) {}

SessionState HostState::sessionCopy() const {
  std::lock_guard lock(sessionMutex_);
  return session_;
}

void HostState::setSession(SessionState s) {
  std::lock_guard lock(sessionMutex_);
  session_ = std::move(s);
}

void HostState::setLastAlert(std::string record) {
  std::lock_guard lock(lastAlertMutex_);
  lastAlert_ = std::move(record);
}

std::string HostState::lastAlert() const {
  std::lock_guard lock(lastAlertMutex_);
  return lastAlert_;
}

TaskHandle HostState::takeStream() {
  std::lock_guard lock(slotMutex_);
  // Taking and emptying are one step under the lock: of two racing callers, only one gets the
  // running task's handle.
  return std::exchange(slot_.task, TaskHandle{});
}

TaskHandle HostState::swapStream(TaskHandle h) {
  std::lock_guard lock(slotMutex_);
  return std::exchange(slot_.task, std::move(h));
}

void postHostEvent(const HostState& state, std::string script) {
  if (state.eventProxy)
    state.eventProxy->post(std::move(script));
}

}  // namespace sorabel
