// The native speech engine where no PowerShell exists: espeak-ng, as a child process reading the
// text on its standard input. These are the pure pieces: reading espeak-ng's voice table,
// choosing a voice and mapping a SpeechInput onto espeak-ng's options. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/speech_input.h"

namespace sorabel::speech {

inline constexpr std::string_view kEspeakProgram = "espeak-ng";

struct EspeakVoice {
  std::string name;      // the VoiceName column ("Indonesian"), spaces written as "_"
  std::string language;  // the Language column ("id")
  std::string file;      // the File column ("poz/id"), what -v is given
};

// The table that "espeak-ng --voices" prints: a header line, then one voice per line with the
// columns Pty, Language, Age/Gender, VoiceName, File and other languages. Lines that do not
// have the five columns are skipped; CR line ends are accepted.
std::vector<EspeakVoice> parseEspeakVoices(std::string_view table);

// True for the language "id" and its regional forms ("id-ID"), in any case.
bool isIndonesian(std::string_view language);

// The -v value for one utterance: the voice named `wanted` (ASCII case ignored, as the
// PowerShell engines compare names), else the first Indonesian voice, else nullopt (espeak-ng's
// default voice).
std::optional<std::string> chooseEspeakVoice(const std::vector<EspeakVoice>& voices,
                                             std::string_view wanted);

// espeak-ng's scales, from the SpeechInput values (see docs/design/speech.md):
//   words per minute: 175 at rate 1.0; above it 175 x rate (306 at 1.75); below it a straight
//     line down to espeak-ng's slowest, 80, at rate 0.25, so every slider step stays audible;
//   pitch 0..99: 50 x pitch (50 at 1.0, 13 at 0.25, 88 at 1.75);
//   amplitude: the integer volume 0..100 as it is (100 is espeak-ng's normal level).
// Not-a-number rate or pitch gives espeak-ng's default (175, 50); volume is already whole.
int espeakWordsPerMinute(double rate);
int espeakPitch(double pitch);
int espeakAmplitude(std::int64_t volume);

// The arguments for one utterance (UTF-8 text read from standard input).
std::vector<std::string> espeakArguments(const SpeechInput& input,
                                         const std::optional<std::string>& voiceFile);

// The "voices" answer of the native engine: one "name|language" line per voice, the
// Indonesian voices first, each group in espeak-ng's order.
std::string espeakVoiceLines(const std::vector<EspeakVoice>& voices);

}  // namespace sorabel::speech
