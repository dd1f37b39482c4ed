/*
 * Turns espeak-ng's printed voice table into records, picks one for an utterance and converts
 * speech settings into command-line options. The parsed list feeds both the voice choice and the
 * printed voice lines, which share one test for Indonesian. The chosen voice file and the scaled
 * numbers then meet in the argument list.
 */
#include "speech/espeak.h"

#include <algorithm>
#include <cmath>

namespace sorabel::speech {

namespace {

constexpr int kDefaultWordsPerMinute = 175;
constexpr int kSlowestWordsPerMinute = 80;
constexpr int kDefaultPitch = 50;

// Runs of separators count as one, so column padding gives no empty fields and the CR of a CRLF
// line disappears. The results are views into `line` and must not outlive its text.
std::vector<std::string_view> splitWhiteSpace(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
      ++i;
    if (i > start)
      fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal would read past the end of a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

}  // namespace

std::vector<EspeakVoice> parseEspeakVoices(std::string_view table) {
  std::vector<EspeakVoice> voices;
  bool header = true;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    auto fields = splitWhiteSpace(line);
    if (fields.empty())
      continue;
    // Only the first line that is not blank can be the header, and it is dropped only if it starts
    // with "Pty"; otherwise it is parsed as a voice.
    if (header) {  // "Pty Language Age/Gender VoiceName File Other Languages"
      header = false;
      if (fields[0] == "Pty")
        continue;
    }
    if (fields.size() < 5)
      continue;
    voices.push_back({std::string(fields[3]), std::string(fields[1]), std::string(fields[4])});
  }
  return voices;
}

bool isIndonesian(std::string_view language) {
  // A text shorter than two characters fails the comparison, so `language[2]` is read only when it
  // exists. "id_ID" passes, "idx" does not.
  return equalsIgnoringAsciiCase(language.substr(0, 2), "id") &&
         (language.size() == 2 || language[2] == '-' || language[2] == '_');
}

std::optional<std::string> chooseEspeakVoice(const std::vector<EspeakVoice>& voices,
                                             std::string_view wanted) {
  if (!wanted.empty()) {
    for (const auto& v : voices) {
      if (equalsIgnoringAsciiCase(v.name, wanted))
        return v.file;
    }
  }
  // Also reached when `wanted` matches no voice, so an unknown name falls back instead of failing.
  for (const auto& v : voices) {
    if (isIndonesian(v.language))
      return v.file;
  }
  return std::nullopt;
}

int espeakWordsPerMinute(double rate) {
  // NaN has to leave here: it would pass through the comparisons below into lround, whose result
  // is then unspecified.
  if (std::isnan(rate))
    return kDefaultWordsPerMinute;
  if (rate >= 1.0)
    return static_cast<int>(std::lround(kDefaultWordsPerMinute * std::min(rate, 1.75)));
  const double slowest = 0.25;
  // `t` goes from 0 at rate 0.25 to 1 at rate 1.0. Rate 0.5 gives t = 1/3 and 80 + 95/3 = 111.67,
  // so 112 words per minute; lower rates than 0.25 stay at 80.
  const double t = (std::max(rate, slowest) - slowest) / (1.0 - slowest);
  return static_cast<int>(
      std::lround(kSlowestWordsPerMinute + t * (kDefaultWordsPerMinute - kSlowestWordsPerMinute)));
}

int espeakPitch(double pitch) {
  if (std::isnan(pitch))
    return kDefaultPitch;
  // Rounding comes before the clamp: pitch 2.0 gives 100, which is cut to 99.
  return static_cast<int>(std::clamp(std::lround(kDefaultPitch * pitch), 0L, 99L));
}

int espeakAmplitude(std::int64_t volume) {
  // Clamped as a 64-bit value first, so a huge volume cannot change its value in the narrowing
  // cast.
  return static_cast<int>(std::clamp<std::int64_t>(volume, 0, 100));
}

std::vector<std::string> espeakArguments(const SpeechInput& input,
                                         const std::optional<std::string>& voiceFile) {
  // "-b 1" declares the input text to be UTF-8.
  std::vector<std::string> args = {"-b", "1",
                                   "-s", std::to_string(espeakWordsPerMinute(input.rate)),
                                   "-p", std::to_string(espeakPitch(input.pitch)),
                                   "-a", std::to_string(espeakAmplitude(input.volume))};
  if (voiceFile) {
    args.push_back("-v");
    args.push_back(*voiceFile);
  }
  args.push_back("--stdin");
  return args;
}

std::string espeakVoiceLines(const std::vector<EspeakVoice>& voices) {
  std::string out;
  // Two passes keep the table's order inside each group: en, id, de comes out as id, en, de.
  for (bool indonesian : {true, false}) {
    for (const auto& v : voices) {
      if (isIndonesian(v.language) == indonesian)
        out += v.name + "|" + v.language + "\n";
    }
  }
  return out;
}

}  // namespace sorabel::speech
