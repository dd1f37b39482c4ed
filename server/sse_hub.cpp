/*
 * Formats events as server-sent event frames and queues them for the subscribers of a key, keeping
 * recent ones for replay. The hub appends text to a subscriber's pending buffer and wakes its
 * connection, which collects everything with takeFrames. Locks are taken in one order, the hub's
 * first and then the subscriber's, and wake callbacks from publishing run with both held.
 */
#include "server/sse_hub.h"

#include <algorithm>
#include <utility>

namespace sorabel::server {

void SseSubscriber::setWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
  // Frames queued before the callback existed, such as the first ones from subscribe, would
  // otherwise wait until the next event.
  if ((!pending_.empty() || closed_) && wake_)
    wake_();
}

std::string SseSubscriber::takeFrames() {
  std::lock_guard lock(mutex_);
  return std::exchange(pending_, {});
}

bool SseSubscriber::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void SseSubscriber::deliver(std::string_view frame, std::size_t maxPending) {
  std::lock_guard lock(mutex_);
  if (closed_)
    return;
  // A reader that is too far behind loses its whole queue and is closed for good, rather than
  // receiving a stream with a gap; the replay buffer can fill in after it reconnects.
  if (pending_.size() + frame.size() > maxPending) {
    closed_ = true;
    pending_.clear();
  } else {
    pending_.append(frame);
  }
  if (wake_)
    wake_();
}

void SseHub::dropExpired(Channel& c, std::int64_t nowMs) {
  while (!c.recent.empty() &&
         (c.recent.size() > kReplayEvents || nowMs - c.recent.front().atMs > kReplayWindowMs)) {
    c.recent.pop_front();
  }
}

std::shared_ptr<SseSubscriber> SseHub::subscribe(const std::string& key,
                                                 std::optional<std::int64_t> lastEventId,
                                                 std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  Channel& c = channels_[key];
  if (c.subscribers.size() >= kMaxSubscribersPerKey)
    return nullptr;
  dropExpired(c, nowMs);
  auto s = std::make_shared<SseSubscriber>();
  std::string first = "retry: " + std::to_string(kRetryMs) + "\n\n";
  if (lastEventId) {
    for (const Event& e : c.recent) {
      if (e.id > *lastEventId)
        first += e.frame;
    }
  }
  // Replay and registration happen under one hold of `mutex_`, so no event can fall between them
  // or arrive twice.
  s->deliver(first, kMaxPendingBytes);
  c.subscribers.push_back(s);
  return s;
}

void SseHub::unsubscribe(const std::string& key, const std::shared_ptr<SseSubscriber>& s) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(key);
  if (it == channels_.end())
    return;
  std::erase(it->second.subscribers, s);
  // A channel with buffered events stays, so a page that reconnects can still catch up.
  if (it->second.subscribers.empty() && it->second.recent.empty())
    channels_.erase(it);
}

std::int64_t SseHub::publish(const std::string& key, std::string_view kind,
                             std::string_view dataJson, std::int64_t nowMs) {
  // Handed over before `mutex_` is taken: deliver locks the same non-recursive mutex when the
  // event comes back.
  if (relay_)
    return relay_->relay(key, kind, dataJson, nowMs);
  std::lock_guard lock(mutex_);
  std::int64_t id = nextId_++;
  addLocked(key, id, kind, dataJson, nowMs, nowMs);
  return id;
}

void SseHub::deliver(const std::string& key, std::int64_t id, std::string_view kind,
                     std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(key);
  // With `lastId` 41, events 40 and 41 are dropped and 42 is added.
  if (it != channels_.end() && it->second.lastId >= id)
    return;
  addLocked(key, id, kind, dataJson, atMs, nowMs);
}

void SseHub::addLocked(const std::string& key, std::int64_t id, std::string_view kind,
                       std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs) {
  std::string frame = "id: " + std::to_string(id) + "\nevent: ";
  frame.append(kind);
  frame += "\ndata: ";
  frame.append(dataJson);
  frame += "\n\n";
  Channel& c = channels_[key];
  c.lastId = id;
  c.recent.push_back({id, atMs, frame});
  dropExpired(c, nowMs);
  // Delivery may close a subscriber that overflows, so it is removed in the same pass.
  std::erase_if(c.subscribers, [&](const std::shared_ptr<SseSubscriber>& s) {
    s->deliver(frame, kMaxPendingBytes);
    return s->closed();
  });
  // Channels whose pages are gone and whose events have aged out are swept now and then, so
  // the map does not keep every key that was ever pushed to.
  if (++publishes_ % kSweepEvery != 0)
    return;
  // Reached on every 256th event. Only channels without subscribers are trimmed here, as the
  // others cannot be erased anyway.
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (it->second.subscribers.empty())
      dropExpired(it->second, nowMs);
    bool idle = it->second.subscribers.empty() && it->second.recent.empty();
    it = idle ? channels_.erase(it) : std::next(it);
  }
}

std::size_t SseHub::subscriberCount(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(key);
  return it == channels_.end() ? 0 : it->second.subscribers.size();
}

}  // namespace sorabel::server
