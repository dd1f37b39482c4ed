// The StreamStatus report to the control panel, shared by the stream task and the command
// bridge (which reports "nokey" itself).
#pragma once

#include <string_view>

#include "host/host_state.h"

namespace sorabel {

// Posts SR.onStatus("code"); any thread, never blocks.
void reportStatus(const HostState& state, std::string_view code);

}  // namespace sorabel
