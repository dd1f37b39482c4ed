// pactl's listing of the sinks read into the speech outputs, from fixed texts: what a real
// server's listing gives is checked in audio_output_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "print_audio_output.h"
#include "speech/audio_outputs.h"

namespace sorabel::speech {
namespace {

// One "Sink #N" block of `pactl list sinks` as the C locale writes it, cut to what matters.
std::string block(int index, std::string_view nameLine, std::string_view descriptionLine) {
  std::string b = "Sink #" + std::to_string(index) + "\n\tState: IDLE\n";
  b += nameLine;
  b += descriptionLine;
  b += "\tDriver: module-null-sink.c\n\tProperties:\n\t\tdevice.description = \"x\"\n";
  b += "\t\tName: not the sink's\n\tFormats:\n\t\tpcm\n\n";
  return b;
}

TEST(AudioOutputs, AreReadFromPactlsListing) {
  const struct {
    std::string listing;
    std::optional<std::vector<AudioOutput>> outputs;
  } cases[] = {
      {block(0, "\tName: alsa_output.pci\n", "\tDescription: Built-in Audio Analog Stereo\n") +
           block(3, "\tName: obs_speech\n", "\tDescription: Speech \"OBS\" \\ Ünï — 🎙\n"),
       std::vector<AudioOutput>{{"alsa_output.pci", "Built-in Audio Analog Stereo"},
                                {"obs_speech", "Speech \"OBS\" \\ Ünï — 🎙"}}},
      // No description, an empty one, no name, a name that is not UTF-8, bad bytes in a
      // description, and a last block cut off after its name.
      {block(0, "\tName: beta\n", "") + block(1, "\tName: gamma\n", "\tDescription: \n") +
           block(2, "", "\tDescription: nameless\n") +
           block(3, "\tName: bad\xff\n", "\tDescription: x\n") +
           block(4, "\tName: delta\n", "\tDescription: D\xffx\n") + "Sink #5\n\tName: cut",
       std::vector<AudioOutput>{
           {"beta", "beta"}, {"gamma", "gamma"}, {"delta", "D\uFFFDx"}, {"cut", "cut"}}},
      {"", std::vector<AudioOutput>{}},
      {"\n", std::vector<AudioOutput>{}},
      {"Connection failure: Connection refused\n", std::nullopt},
      {R"([{"name":"alpha","description":"Alpha"}])", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseAudioOutputs(c.listing), c.outputs) << c.listing;
}

}  // namespace
}  // namespace sorabel::speech
