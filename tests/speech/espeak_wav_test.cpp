// The real espeak-ng, writing WAV files: the rate mapping changes how long an utterance lasts
// and the volume mapping how loud it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "fake_programs.h"
#include "host/runtime.h"
#include "speech/espeak.h"
#include "speech/script_runner.h"

namespace sorabel::speech {
namespace {

namespace asio = boost::asio;
using testing::runOn;

struct Sound {
  double seconds = 0;
  double rms = 0;  // of the 16-bit samples, 0..32767
};

// Copies the bytes because p may be unaligned. The value is taken in the host's byte order, which
// must be little-endian like the file's.
std::uint32_t le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// A PCM WAV file as espeak-ng writes it: RIFF chunks, 16-bit mono samples.
std::optional<Sound> readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0)
    return std::nullopt;
  std::uint32_t sampleRate = 0;
  for (std::size_t pos = 12; pos + 8 <= data.size();) {
    const std::string id = data.substr(pos, 4);
    std::size_t size = le32(data.data() + pos + 4);
    const char* body = data.data() + pos + 8;
    if (id == "fmt " && size >= 16)
      sampleRate = le32(body + 4);
    // Samples are accepted once a "fmt " chunk has given the rate, which also keeps the division
    // below from having a zero divisor.
    if (id == "data" && sampleRate) {
      // The size field may claim more than the file holds; the samples read must stay inside
      // `data`.
      size = std::min(size, data.size() - pos - 8);
      const std::size_t samples = size / 2;
      double sum = 0;
      for (std::size_t i = 0; i < samples; ++i) {
        std::int16_t s;
        std::memcpy(&s, body + 2 * i, 2);
        sum += double(s) * s;
      }
      // 44100 samples at a rate of 22050 last 2 seconds. A chunk without samples gets the level 0
      // instead of 0/0.
      return Sound{double(samples) / sampleRate, samples ? std::sqrt(sum / samples) : 0};
    }
    // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14.
    pos += 8 + size + (size & 1);
  }
  return std::nullopt;
}

class EspeakWav : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!findProgram(kEspeakProgram, ProcessEnvironment()))
      GTEST_SKIP() << "espeak-ng is not installed; the real engine is not tried";
  }

  // Speaks `settings` into a WAV file through the same arguments the speech task uses.
  Sound speak(const SpeechSettings& settings, const std::string& name) {
    const SpeechInput input =
        makeSpeechInput("Budi nyawer sepuluh ribu rupiah. Semangat terus ya kak!", settings);
    auto args = espeakArguments(input, std::string("poz/id"));
    const auto file = (dir_.path() / (name + ".wav")).string();
    // "--stdin" is the last argument and stays last; the output file goes in just before it.
    args.insert(args.end() - 1, {"-w", file});
    // The lambda is a temporary and captures by reference. That holds because runOn() blocks until
    // the coroutine has ended, within this same statement.
    auto child = runOn(rt_.executor(), [&]() -> asio::awaitable<std::unique_ptr<ChildProcess>> {
      LaunchSpec spec{std::string(kEspeakProgram), args};
      auto c = co_await startWithInput(std::move(spec), input.text, ProcessEnvironment());
      // The WAV file is complete only when the child has exited.
      if (c)
        co_await c->wait();
      co_return c;
    }());
    EXPECT_TRUE(child);
    auto sound = readWav(file);
    EXPECT_TRUE(sound) << name;
    return sound.value_or(Sound{});
  }

  Runtime rt_;
  testing::TempDir dir_;
};

TEST_F(EspeakWav, RateChangesTheLengthAndVolumeTheLevel) {
  const Sound normal = speak({}, "normal");
  const Sound slow = speak({"", -5, 0, 100}, "slow");
  const Sound fast = speak({"", 5, 0, 100}, "fast");
  const Sound quiet = speak({"", 0, 0, 30}, "quiet");
  // An almost empty recording would make the ratios below meaningless.
  ASSERT_GT(normal.seconds, 0.5);
  // The steps -5, 0 and 5 map to 80, 175 and 306 words a minute, which would give about 2.2 and
  // 0.57 times the normal length. The limits leave room for pauses that don't scale with the rate.
  EXPECT_GT(slow.seconds, normal.seconds * 1.5);
  EXPECT_LT(fast.seconds, normal.seconds * 0.8);
  EXPECT_NEAR(quiet.seconds, normal.seconds, normal.seconds * 0.05);
  // The level needn't follow the volume exactly: 30 of 100 may come out anywhere between a tenth
  // and half of the normal level.
  EXPECT_LT(quiet.rms, normal.rms * 0.5);
  EXPECT_GT(quiet.rms, normal.rms * 0.1);
}

}  // namespace
}  // namespace sorabel::speech
