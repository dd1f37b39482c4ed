// The host side of the page <-> host channel: command messages in, host events out.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "host/host_state.h"

namespace sorabel {

// Only documents under this origin may command the host.
inline constexpr std::string_view kHostOrigin = "sorabel://localhost/";

// Main thread: checks the source, decodes the text and spawns one command task. Never waits.
void onIpcMessage(std::string_view text, std::string_view sourceUri,
                  const std::shared_ptr<HostState>& state);

// The body of one command task (runs on the runtime).
boost::asio::awaitable<void> handleCommand(boost::json::value message,
                                           std::shared_ptr<HostState> state);

// Posts SR.onStatus("code").
void reportStatus(const HostState& state, std::string_view code);

// Cancels the running StreamClient and, when the session allows, starts a new one.
boost::asio::awaitable<void> restartStream(std::shared_ptr<HostState> state);

// The "voices" output: UTF-8 decoded with U+FFFD, split at "\n", trimmed, blanks dropped.
std::vector<std::string> parseVoiceLines(std::string_view output);

}  // namespace sorabel
