// The host's way to the control panel: scripts posted from any thread.
#pragma once

#include <string>

namespace sorabel {

// One host event: a complete script for the control panel, evaluated unchanged.
using HostEvent = std::string;

// Receives host events (complete script texts) for evaluation in the control panel.
// Thread safety: post() may be called from any thread at any time. Implementations keep
// the order of posting and never block the caller on the main thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Appends one script to the main loop's queue; silently discarded once the loop has ended.
  virtual void post(std::string script) = 0;
};

}  // namespace sorabel
