// The host's event sink on a GLib main loop: scripts posted from any thread are evaluated on
// the loop's thread, one at a time, in posting order.
//
// Thread safety: post() and close() from any thread; the evaluate callback runs only on the
// thread that runs `context`. A burst of posts schedules one idle source; the source drains
// the whole queue, so the loop wakes once per burst and never polls.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/event_sink.h"

typedef struct _GMainContext GMainContext;

namespace sorabel::platform {

class GlibEventSink : public EventSink, public std::enable_shared_from_this<GlibEventSink> {
 public:
  using Evaluate = std::function<void(const std::string& script)>;

  // `context` (nullptr: the default context) is referenced for the sink's life.
  static std::shared_ptr<GlibEventSink> create(GMainContext* context, Evaluate evaluate);
  ~GlibEventSink() override;

  void post(std::string script) override;

  // From now on posts are discarded and queued scripts dropped (the loop has ended).
  void close();

  // How many times the loop was woken to drain the queue (diagnostics and tests).
  std::size_t wakeups() const;

 private:
  GlibEventSink(GMainContext* context, Evaluate evaluate);
  void drain();

  GMainContext* context_;
  Evaluate evaluate_;
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;  // GUARDED_BY(mutex_)
  bool wakePending_ = false;       // GUARDED_BY(mutex_)
  bool closed_ = false;            // GUARDED_BY(mutex_)
  std::size_t wakeups_ = 0;        // GUARDED_BY(mutex_)
};

}  // namespace sorabel::platform
