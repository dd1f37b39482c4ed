// The host side of the page <-> host channel: command messages in, host events out.
//
// Threads: onIpcMessage runs on the main thread and only decodes and spawns; everything else
// runs in tasks on HostState::executor. A failed command is silent: nothing is reported to the
// page but the status "nokey" and the voice list.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_state.h"
#include "host/hotkeys.h"
#include "host/status_report.h"

namespace sorabel {

// Only documents under this origin may command the host.
inline constexpr std::string_view kHostOrigin = "sorabel://localhost/";

// Whether a document address lies under kHostOrigin: it must begin with the whole origin,
// slash included, so "sorabel://localhost.evil/", "sorabel://localhostx/" and
// "sorabel://localhost:1/" do not pass. The comparison is exact: the web view reports
// addresses in normalised (lower-case scheme and host) form.
bool isHostDocument(std::string_view uri);

// Main thread: checks the source, decodes the text and spawns one command task (detached; its
// exceptions are swallowed). Never waits. Messages from elsewhere, and text that is not JSON,
// are dropped.
void onIpcMessage(std::string_view text, std::string_view sourceUri,
                  const std::shared_ptr<HostState>& state);

// Any thread: a pressed global hotkey runs its action as a command task of its own, the same
// command the page's control for that action sends ("skip", "pause", "mute", "replay").
void onHotkey(HotkeyAction action, const std::shared_ptr<HostState>& state);

// The body of one command task (runs on the runtime). Unknown or missing commands do nothing;
// a command whose service is null in HostState::services does nothing.
boost::asio::awaitable<void> handleCommand(boost::json::value message,
                                           std::shared_ptr<HostState> state);

// Cancels the running StreamClient and, when the session allows, starts a new one. Of any
// number of overlapping restarts the newest alone starts a task, after the cancel of the task
// it replaces has taken effect on that task's strand; so a replaced task (built with a strand,
// see TaskHandle) posts nothing after its successor's first status.
boost::asio::awaitable<void> restartStream(std::shared_ptr<HostState> state);

// The speech queue's bound that the settings ask for (`ttsQueueMax`, read as a number): the
// fraction cut off, 0 for no bound, kDefaultSpeechQueueLimit when missing, negative or not a
// number.
std::size_t speechQueueLimitFrom(const boost::json::value& cfg);

// SR.onAudioOutputs([{"description":D,"name":N},...]), the answer to "audioOutputs"; written
// SR.onAudioOutputs(null) when the outputs could not be listed.
std::string audioOutputsScript(const std::optional<std::vector<AudioOutput>>& outputs);

// The "voices" output: UTF-8 decoded with U+FFFD, split at "\n", trimmed, blanks dropped.
std::vector<std::string> parseVoiceLines(std::string_view output);

}  // namespace sorabel
