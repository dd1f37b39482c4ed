#include "server/live/sse_hub.h"

#include <algorithm>
#include <utility>

namespace sorabel::server {

void SseSubscriber::setWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
  if ((!pending_.empty() || closed_) && wake_)
    wake_();
}

std::vector<SseFrame> SseSubscriber::takeFrames() {
  std::lock_guard lock(mutex_);
  pendingBytes_ = 0;
  return std::exchange(pending_, {});
}

bool SseSubscriber::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void SseSubscriber::deliver(SseFrame frame, std::size_t limit) {
  std::lock_guard lock(mutex_);
  if (closed_)
    return;
  if (pendingBytes_ + frame->size() > limit) {
    closed_ = true;
    pending_.clear();
    pendingBytes_ = 0;
  } else {
    pendingBytes_ += frame->size();
    pending_.push_back(std::move(frame));
  }
  if (wake_)
    wake_();
}

void SseSubscriber::close() {
  std::lock_guard lock(mutex_);
  if (closed_)
    return;
  closed_ = true;
  pending_.clear();
  pendingBytes_ = 0;
  if (wake_)
    wake_();
}

void SseHub::dropFront(Channel& c) {
  const std::size_t size = c.recent.front().frame->size();
  c.recentBytes -= size;
  replayBytes_ -= size;
  c.recent.pop_front();
}

void SseHub::dropOld(Channel& c, std::int64_t nowMs) {
  while (!c.recent.empty() && (c.recent.size() > limits_.replayEventsPerKey ||
                               c.recentBytes > limits_.replayBytesPerKey ||
                               nowMs - c.recent.front().atMs > kReplayWindowMs)) {
    dropFront(c);
  }
}

// Channels whose pages are gone and whose events have aged out go, so the map does not keep
// every key that was ever pushed to.
void SseHub::sweep(std::int64_t nowMs) {
  for (auto it = channels_.begin(); it != channels_.end();) {
    dropOld(it->second, nowMs);
    bool idle = it->second.subscribers.empty() && it->second.recent.empty();
    it = idle ? channels_.erase(it) : std::next(it);
  }
}

std::shared_ptr<SseSubscriber> SseHub::subscribe(const std::string& key,
                                                 std::optional<std::int64_t> lastEventId,
                                                 std::int64_t nowMs) {
  static const SseFrame retry =
      std::make_shared<const std::string>("retry: " + std::to_string(kRetryMs) + "\n\n");
  std::lock_guard lock(mutex_);
  Channel& c = channels_[key];
  if (!c.subscribers.empty() && c.subscribers.size() >= limits_.maxStreamsPerKey) {
    c.subscribers.front()->close();
    c.subscribers.erase(c.subscribers.begin());
    --streams_;
  } else if (streams_ >= limits_.maxStreams) {
    if (c.subscribers.empty() && c.recent.empty())
      channels_.erase(key);
    return nullptr;
  }
  dropOld(c, nowMs);
  auto s = std::make_shared<SseSubscriber>();
  s->deliver(retry, limits_.maxPendingBytes);
  if (lastEventId) {
    // The newest events after the page's last one that fit, oldest of them first.
    std::size_t budget = limits_.maxPendingBytes - retry->size();
    auto first = c.recent.end();
    while (first != c.recent.begin()) {
      auto prev = std::prev(first);
      if (prev->id <= *lastEventId || prev->frame->size() > budget)
        break;
      budget -= prev->frame->size();
      first = prev;
    }
    for (auto it = first; it != c.recent.end(); ++it)
      s->deliver(it->frame, limits_.maxPendingBytes);
  }
  c.subscribers.push_back(s);
  ++streams_;
  return s;
}

void SseHub::unsubscribe(const std::string& key, const std::shared_ptr<SseSubscriber>& s) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(key);
  if (it == channels_.end())
    return;
  streams_ -= std::erase(it->second.subscribers, s);
  if (it->second.subscribers.empty() && it->second.recent.empty())
    channels_.erase(it);
}

std::int64_t SseHub::publish(const std::string& key, std::string_view kind,
                             std::string_view dataJson, std::int64_t nowMs) {
  if (relay_) {
    const std::int64_t id = relay_->relay(key, kind, dataJson, nowMs);
    // Waits for the event to come back through the relay, so that once the push is answered a
    // page of this instance that reconnects finds it in the replay. Bounded: while the relay's
    // listener is down the event waits in the shared log and arrives when it reconnects.
    std::unique_lock lock(mutex_);
    relayed_.wait_for(lock, kRelayWait, [&] {
      auto it = channels_.find(key);
      return it != channels_.end() && it->second.lastId >= id;
    });
    return id;
  }
  std::lock_guard lock(mutex_);
  const std::int64_t id = nextId_++;
  addLocked(key, id, kind, dataJson, nowMs, nowMs);
  return id;
}

void SseHub::deliver(const std::string& key, std::int64_t id, std::string_view kind,
                     std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(key);
  if (it != channels_.end() && it->second.lastId >= id)
    return;
  if (kind == kKeyClosedKind)
    return closeKeyLocked(key);
  addLocked(key, id, kind, dataJson, atMs, nowMs);
  relayed_.notify_all();
}

void SseHub::addLocked(const std::string& key, std::int64_t id, std::string_view kind,
                       std::string_view dataJson, std::int64_t atMs, std::int64_t nowMs) {
  // Built under the lock, so every page and the replay see ids in order; this one copy of the
  // event is all that happens to its bytes, and pages share it.
  std::string text = "id: " + std::to_string(id) + "\nevent: ";
  text.append(kind);
  text += "\ndata: ";
  text.append(dataJson);
  text += "\n\n";
  auto frame = std::make_shared<const std::string>(std::move(text));
  const std::size_t size = frame->size();

  bool keep = size <= limits_.maxEventBytes && size <= limits_.replayBytesPerKey;
  if (keep && replayBytes_ + size > limits_.replayBytesTotal) {
    sweep(nowMs);
    keep = replayBytes_ + size <= limits_.replayBytesTotal;
  }
  Channel& c = channels_[key];
  c.lastId = id;
  if (keep) {
    c.recent.push_back({id, atMs, frame});
    c.recentBytes += size;
    replayBytes_ += size;
  }
  dropOld(c, nowMs);
  const std::size_t before = c.subscribers.size();
  std::erase_if(c.subscribers, [&](const std::shared_ptr<SseSubscriber>& s) {
    s->deliver(frame, limits_.maxPendingBytes);
    return s->closed();
  });
  streams_ -= before - c.subscribers.size();
  if (++publishes_ % kSweepEvery == 0)
    sweep(nowMs);
}

void SseHub::closeKey(const std::string& key, std::int64_t nowMs) {
  // With several instances, each one closes its own pages when the relay brings this back.
  if (relay_) {
    relay_->relay(key, kKeyClosedKind, "{}", nowMs);
    return;
  }
  std::lock_guard lock(mutex_);
  closeKeyLocked(key);
}

void SseHub::closeKeyLocked(const std::string& key) {
  auto it = channels_.find(key);
  if (it == channels_.end())
    return;
  for (auto& s : it->second.subscribers)
    s->close();
  streams_ -= it->second.subscribers.size();
  replayBytes_ -= it->second.recentBytes;
  channels_.erase(it);
}

std::size_t SseHub::subscriberCount(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(key);
  return it == channels_.end() ? 0 : it->second.subscribers.size();
}

std::size_t SseHub::streamCount() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::size_t SseHub::replayBytes() const {
  std::lock_guard lock(mutex_);
  return replayBytes_;
}

}  // namespace sorabel::server
