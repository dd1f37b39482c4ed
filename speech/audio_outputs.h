// The system's audio outputs (PulseAudio sinks, PipeWire's too through pipewire-pulse), for
// speaking on one of them: `pactl list sinks` lists them, and a speaking child finds its
// output in PULSE_SINK, which every PulseAudio client (espeak-ng included) takes as its
// default sink.
//
// The listing is pactl's plain text in the C locale, not its JSON form: the pactl of
// PulseAudio 16 writes every string holding a non-ASCII character as "(null)" in JSON, so a
// sink described as, say, "Analógico" could be neither shown nor chosen.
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

// The sinks of `pactl list sinks` (C locale), in its order: each "Sink #N" block's first
// "\tName: " and "\tDescription: " lines. A block without a name, or whose name is not valid
// UTF-8 (the page could not hand it back unchanged), is skipped; a missing or empty
// description is the name; invalid UTF-8 in a description becomes U+FFFD. An empty text is
// no sinks; nullopt when a non-empty text holds no "Sink #" block (not a listing).
std::optional<std::vector<AudioOutput>> parseAudioOutputs(std::string_view listing);

// The outputs of the sound server `env` reaches; nullopt when pactl is missing, cannot reach a
// server, or does not answer within kPactlTimeLimit (it is killed then).
boost::asio::awaitable<std::optional<std::vector<AudioOutput>>> listAudioOutputs(
    const ProcessEnvironment& env);

}  // namespace sorabel::speech
