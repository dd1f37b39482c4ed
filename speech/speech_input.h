// What one utterance is spoken with: the speech settings read from the session's settings
// object, and the SpeechInput that the speech script (or a native engine) receives.
// Pure values and functions; any thread.
#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>

namespace sorabel::speech {

// The four speech keys of the settings object, with their defaults.
struct SpeechSettings {
  std::string voice;    // ttsVoice: a string as it is, anything else ""
  double rate = 0;      // ttsRate, -5..5 (not yet held to it)
  double pitch = 0;     // ttsPitch, -5..5
  double volume = 100;  // ttsVolume, percent 0..100
};

// Reads ttsVoice, ttsRate, ttsPitch and ttsVolume; a `cfg` that is not an object gives every
// default. Numbers go through readNumber, so numeric strings and "nan" count.
SpeechSettings readSpeechSettings(const boost::json::value& cfg);

// The script's input. rate, pitch and vol feed the Windows Runtime engine (doubles, written
// with a fraction: 1.0), sapiRate and volume the System.Speech engine (integers).
struct SpeechInput {
  std::string text;
  std::string voice;
  double rate = 1.0;          // r x 0.15 + 1, 0.25..1.75
  double pitch = 1.0;         // p x 0.15 + 1, 0.25..1.75
  double vol = 1.0;           // v / 100, 0..1
  std::int64_t sapiRate = 0;  // r x 2 cut towards zero, -10..10
  std::int64_t volume = 100;  // v cut towards zero, 0..100
};

// Holds rate and pitch to -5..5 and volume to 0..100 (not-a-number passes the bounds: it is
// written as null in the doubles and as 0 in the integers), then scales them.
SpeechInput makeSpeechInput(std::string text, const SpeechSettings& settings);

// Compact JSON with the members in byte order: pitch, rate, sapiRate, text, voice, vol, volume.
std::string toJson(const SpeechInput& input);

}  // namespace sorabel::speech
