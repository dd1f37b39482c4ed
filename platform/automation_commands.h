// Commands that exist only while the app runs under `--automation` (test runs driven by
// WebKitWebDriver). They let a test make the host do what no page command can, such as post a
// large burst of host events from a worker thread. A production run never passes messages
// here, so none of these names means anything there.
//
// Main thread (called from the IPC handler before the command bridge).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "host/host_state.h"

namespace sorabel::platform {

// {"cmd":"automationBurst","n":N}: one task on the runtime posts N host events,
// `window.__sorabelBurst(i)` for i = 0 … N-1 in order (N is clamped to 1 … 100000).
// True when `text` was an automation command (and so is not for the command bridge).
bool handleAutomationCommand(std::string_view text, const std::shared_ptr<HostState>& state);

using IpcHandler = std::function<void(std::string_view text, std::string_view sourceUri)>;

// The handler the app gives its web view: every message goes to the command bridge
// (onIpcMessage), except that with `automation` on, automation commands are taken first.
// With `automation` off no message ever reaches handleAutomationCommand.
IpcHandler makeIpcHandler(std::shared_ptr<HostState> state, bool automation);

}  // namespace sorabel::platform
