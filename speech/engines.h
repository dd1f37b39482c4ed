// Which program serves speech, notifications and the voice list, chosen at each call by
// looking at the children's PATH: PowerShell with the embedded scripts where a "powershell"
// program exists, otherwise the native engines (espeak-ng, notify-send). Both behave alike for
// the callers: a child to await (and to kill, for speech), or nothing when no engine starts.
//
// Thread safety: each call is independent; the returned child is used on the caller's
// executor, which must be a strand when its waits are raced (see ChildProcess).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "speech/child_process.h"
#include "speech/speech_input.h"

namespace sorabel::speech {

// Starts the utterance of `input`: InputPrelude + SpeechScript with the input's JSON, or
// espeak-ng with the text on its standard input. nullptr when neither can be started.
boost::asio::awaitable<std::unique_ptr<ChildProcess>> startUtterance(const SpeechInput& input,
                                                                     const ProcessEnvironment& env);

// Starts one notification: InputPrelude + ToastScript with the ToastInput, or notify-send.
// nullptr when neither can be started.
boost::asio::awaitable<std::unique_ptr<ChildProcess>> startNotification(
    std::string title, std::string body, const ProcessEnvironment& env);

// The voice list as lines of text: the voice-listing script's raw standard output, or
// espeak-ng's voices as "name|language" lines. nullopt when nothing could be started or the
// output could not be collected.
boost::asio::awaitable<std::optional<std::string>> collectVoiceList(ProcessEnvironment env);

}  // namespace sorabel::speech
