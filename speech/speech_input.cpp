/*
 * Turns a loosely typed settings object into the numbers that two speech engines take, then into
 * JSON. readSpeechSettings passes values on without limiting them; makeSpeechInput is the step
 * that limits and scales, so settings have to go through it before toJson writes the result.
 */
#include "speech/speech_input.h"

#include <boost/json/object.hpp>
#include <cmath>

#include "base/json.h"
#include "base/read_number.h"

namespace sorabel::speech {

namespace {

// Not-a-number compares false with both bounds and so comes through unchanged.
double hold(double v, double lo, double hi) {
  if (v < lo)
    return lo;
  if (v > hi)
    return hi;
  return v;
}

std::int64_t wholeTowardsZero(double v) {
  // The not-a-number test has to come first, since casting such a value to an integer is undefined
  // behaviour.
  return std::isnan(v) ? 0 : static_cast<std::int64_t>(std::trunc(v));
}

}  // namespace

SpeechSettings readSpeechSettings(const boost::json::value& cfg) {
  SpeechSettings s;
  if (const auto* voice = member(cfg, "ttsVoice"); voice && voice->is_string()) {
    s.voice = std::string(voice->get_string());
  }
  s.rate = readNumber(member(cfg, "ttsRate"), 0);
  s.pitch = readNumber(member(cfg, "ttsPitch"), 0);
  s.volume = readNumber(member(cfg, "ttsVolume"), 100);
  return s;
}

SpeechInput makeSpeechInput(std::string text, const SpeechSettings& settings) {
  const double r = hold(settings.rate, -5, 5);
  const double p = hold(settings.pitch, -5, 5);
  const double v = hold(settings.volume, 0, 100);
  SpeechInput in;
  in.text = std::move(text);
  in.voice = settings.voice;
  in.rate = r * 0.15 + 1;
  in.pitch = p * 0.15 + 1;
  in.vol = v / 100;
  // Starts from the held r, not the scaled in.rate: 1.3 gives 2.6 and so 2, and -1.3 gives -2.
  in.sapiRate = wholeTowardsZero(r * 2);
  in.volume = wholeTowardsZero(v);
  return in;
}

std::string toJson(const SpeechInput& input) {
  boost::json::object o;
  o["pitch"] = input.pitch;
  o["rate"] = input.rate;
  o["sapiRate"] = input.sapiRate;
  o["text"] = input.text;
  o["voice"] = input.voice;
  o["vol"] = input.vol;
  o["volume"] = input.volume;
  return json::write(o);
}

}  // namespace sorabel::speech
