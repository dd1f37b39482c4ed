// The system's audio outputs (PulseAudio sinks, PipeWire's too through pipewire-pulse), for
// speaking on one of them: `pactl -f json list sinks` lists them, and a speaking child finds
// its output in PULSE_SINK, which every PulseAudio client (espeak-ng included) takes as its
// default sink.
//
// Thread safety: parseAudioOutputs is pure; listAudioOutputs runs on the caller's executor,
// which must be a strand (its wait is raced against a time limit).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/services.h"
#include "speech/child_process.h"

namespace sorabel::speech {

inline constexpr std::string_view kPactlProgram = "pactl";
// A sound server that does not answer within this is taken as absent.
inline constexpr std::chrono::seconds kPactlTimeLimit{5};

// The sinks of pactl's JSON listing, in its order; entries without a string name are skipped.
// nullopt when the text is not a JSON array.
std::optional<std::vector<AudioOutput>> parseAudioOutputs(std::string_view json);

// The outputs of the sound server `env` reaches; nullopt when pactl is missing, cannot reach a
// server, or does not answer within kPactlTimeLimit (it is killed then).
boost::asio::awaitable<std::optional<std::vector<AudioOutput>>> listAudioOutputs(
    const ProcessEnvironment& env);

}  // namespace sorabel::speech
