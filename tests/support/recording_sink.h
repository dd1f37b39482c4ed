// A host-event sink for tests: keeps every posted script in posting order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "host/event_sink.h"

namespace sorabel::test {

// Thread safety: post() and scripts() from any thread.
class RecordingSink final : public EventSink {
 public:
  void post(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::vector<std::string> scripts() const {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> scripts_;
};

}  // namespace sorabel::test
