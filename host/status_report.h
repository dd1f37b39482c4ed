// The host's reports to the control panel that are not tied to one command: the StreamStatus,
// shared by the stream task and the command bridge (which reports "nokey" itself), and the
// speech queue's counts.
#pragma once

#include <string>
#include <string_view>

#include "host/host_state.h"

namespace sorabel {

// Posts SR.onStatus("code"); any thread, never blocks.
void reportStatus(const HostState& state, std::string_view code);

// SR.onSpeechQueue({"dropped":D,"waiting":W}).
std::string speechQueueScript(SpeechQueueCounts counts);

// From now on every change of state.speechQueue's counts is posted as speechQueueScript, in
// the order of the changes (the current counts at once). The observer holds the event proxy,
// not the state, so the state can still be released.
void reportSpeechQueue(const HostState& state);

}  // namespace sorabel
