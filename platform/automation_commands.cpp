/*
 * Picks one test command out of the page's messages and turns it into a burst of host events
 * posted from the runtime's executor. Whether messages are checked for it at all is settled once,
 * when the handler is built.
 */
#include "platform/automation_commands.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cmath>
#include <string>

#include "base/json.h"
#include "base/read_number.h"
#include "bridge/command_bridge.h"

namespace sorabel::platform {

bool handleAutomationCommand(std::string_view text, const std::shared_ptr<HostState>& state) {
  const auto message = json::parse(text);
  if (!message)
    return false;
  const auto* cmd = member(*message, "cmd");
  if (!cmd || !cmd->is_string() || cmd->as_string() != "automationBurst")
    return false;
  const double requested = readNumber(member(*message, "n"), 1);
  // The cast truncates before the clamp: 2.9 gives 2, 0 gives 1 and 250000 gives 100000. NaN and
  // infinity give 1 without being cast.
  const long count =
      std::isfinite(requested) ? std::clamp(static_cast<long>(requested), 1L, 100000L) : 1L;
  // The task holds its own reference to the state, since it may run after this call has returned.
  boost::asio::post(state->executor, [state, count] {
    for (long i = 0; i < count; ++i) {
      postHostEvent(*state, "window.__sorabelBurst(" + std::to_string(i) + ")");
    }
  });
  return true;
}

IpcHandler makeIpcHandler(std::shared_ptr<HostState> state, bool automation) {
  if (!automation) {
    return [state](std::string_view text, std::string_view source) {
      onIpcMessage(text, source, state);
    };
  }
  return [state](std::string_view text, std::string_view source) {
    // Automation commands come only from our own document, like every command.
    if (source.starts_with(kHostOrigin) && handleAutomationCommand(text, state))
      return;
    onIpcMessage(text, source, state);
  };
}

}  // namespace sorabel::platform
