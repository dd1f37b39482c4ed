// The speech task: takes the texts of HostState::speechQueue one at a time, waits a short
// pause, reads the speech settings from the session as they are at that moment, and speaks the
// text through a fresh child process. "skip" ends the utterance being spoken and nothing else.
//
// Threads: the task runs on a strand of HostState::executor of its own; it is the queue's only
// receiver. Utterances never overlap: the next text is taken only after the previous child
// has exited.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string_view>

#include "host/host_state.h"
#include "speech/child_process.h"

namespace sorabel::speech {

// The settings key naming the audio output speech plays on (a sink name, see
// audio_outputs.h); missing or "" is the system's default output.
inline constexpr std::string_view kSpeechOutputSetting = "ttsOutput";

// The pause between taking a text from the queue and starting to speak it.
inline constexpr std::chrono::milliseconds kSpeechPause{1200};

struct SpeechOptions {
  std::chrono::steady_clock::duration pause = kSpeechPause;
  ProcessEnvironment environment;  // of the speaking children; the host's by default
};

// Runs until the queue is closed and empty (never, in the host: HostState keeps a sender).
// Each text: wait for it; pause; drop it if the queue was muted meanwhile; copy cfg under the
// session lock; build the SpeechInput; pick the output (the chosen one while the sound server
// has it, else the default, with one SR.onAudioOutputMissing("name") to the page); start the
// utterance (a text whose engine cannot start is dropped); then wait for the child to exit or
// for the skip signal, listened to only now; on a skip (or a mute that came while the engine
// started) kill the child and wait for its exit. Nothing else is reported.
boost::asio::awaitable<void> speakLoop(std::shared_ptr<HostState> state,
                                       SpeechOptions options = {});

// Starts speakLoop on a new strand of state->executor; its handle is not kept.
void spawnSpeechTask(std::shared_ptr<HostState> state, SpeechOptions options = {});

}  // namespace sorabel::speech
