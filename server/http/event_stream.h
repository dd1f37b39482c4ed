// What the HTTP server streams for an event-stream answer: frames that arrive while the
// connection is open, and the news that the stream has ended. The live-event hub provides it;
// the server knows nothing else of the hub.
//
// Thread safety: every member may be called from any thread. The wake callback may be called
// from any thread and must only schedule work (post to the connection's strand).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sorabel::server {

// One complete event-stream frame ("id: …\nevent: …\ndata: …\n\n"), shared, never changed.
using SseFrame = std::shared_ptr<const std::string>;

class EventStream {
 public:
  virtual ~EventStream() = default;
  // Sets the callback run whenever frames arrive or the stream is closed.
  virtual void setWake(std::function<void()> wake) = 0;
  // The frames that arrived since the last call, in order (empty when none).
  virtual std::vector<SseFrame> takeFrames() = 0;
  // True once the stream ended from the producing side; the connection then ends.
  virtual bool closed() const = 0;
};

}  // namespace sorabel::server
