// The speech task with stand-in engines: order, pauses, settings, skip and missing programs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/json.h"
#include "fake_programs.h"
#include "host/runtime.h"
#include "speech/scripts.h"
#include "speech/speak_loop.h"

namespace sorabel::speech {
namespace {

using namespace std::chrono_literals;
using testing::FakeCall;
using testing::FakePrograms;

// Long enough to measure against process start times, and well below the default of 1.2 s.
constexpr auto kPause = 250ms;

// Uses the system clock, not the steady one, because the result is compared with times that other
// processes have recorded.
long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// PowerShell gets its text inside a JSON object, espeak-ng as plain input. Input that is missing
// or incomplete gives "", so a poll can meet a half-written record without failing.
std::string textOf(const FakeCall& call) {
  if (call.program != "powershell")
    return call.input;
  auto input = json::parse(call.input);
  if (!input || !input->is_object() || !input->as_object().contains("text"))
    return "";
  return std::string(input->as_object().at("text").as_string());
}

bool started(const std::vector<FakeCall>& calls, std::size_t i) {
  return calls.size() > i && calls[i].start;
}

// start() must come first in each test, as `state` is null until then. `rt` is declared before
// `state` and so outlives the fixture's hold on it.
class SpeechTask : public ::testing::Test {
 protected:
  void start(const FakePrograms& fakes) {
    state = std::make_shared<HostState>(rt.executor(), nullptr, Services{});
    spawnSpeechTask(state, {kPause, fakes.environment()});
  }
  void setCfg(std::string_view cfg) {
    state->withSession([&](SessionState& s) { s.cfg = *json::parse(cfg); });
  }
  // A refused push fails here, at its cause, and not later as a timeout while waiting for a call
  // that can't come.
  void speak(std::string text) { ASSERT_TRUE(state->speechQueue->push(std::move(text))); }

  Runtime rt;
  std::shared_ptr<HostState> state;
};

TEST_F(SpeechTask, RunsTheSpeechScriptWithTheSettingsOfTheMomentATextComesUp) {
  FakePrograms fakes({"powershell", "espeak-ng"});
  start(fakes);
  setCfg(R"({"ttsVoice":"Andika"})");
  speak("WAIT satu");
  speak("Budi: \"dua\"\n🎉");
  // The start time is recorded once the input has ended, so the first text has its settings by now
  // and the change below can't touch it.
  ASSERT_TRUE(started(fakes.waitFor([](auto& c) { return started(c, 0); }), 0));
  // The second text waits in the queue meanwhile; it must be spoken with these settings.
  setCfg(R"({"ttsVoice":"Gadis","ttsRate":2,"ttsVolume":150,"ttsPitch":"-9"})");
  const auto calls = fakes.waitForFinished(2);
  ASSERT_EQ(calls.size(), 2u);
  const std::string script = std::string(InputPrelude) + std::string(SpeechScript);
  for (const auto& call : calls) {
    EXPECT_EQ(call.program, "powershell");
    EXPECT_EQ(call.argv,
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                        "Bypass", "-Command", script}));
  }
  EXPECT_EQ(
      calls[0].input,
      R"({"pitch":1.0,"rate":1.0,"sapiRate":0,"text":"WAIT satu","voice":"Andika","vol":1.0,"volume":100})");
  // Rate 2 gives 2 * 0.15 + 1 = 1.3 and a sapiRate of 4. The pitch "-9" is read as a number and
  // held to -5, which gives 0.25; the volume 150 is held to 100.
  EXPECT_EQ(
      calls[1].input,
      R"({"pitch":0.25,"rate":1.3,"sapiRate":4,"text":"Budi: \"dua\"\n🎉","voice":"Gadis","vol":1.0,"volume":100})");
}

TEST_F(SpeechTask, SpeaksQueuedTextsInOrderEachAfterItsOwnPause) {
  FakePrograms fakes({"powershell"});
  start(fakes);
  speak("WAIT satu");
  fakes.waitFor([](auto& c) { return started(c, 0); });
  for (const char* t : {"dua", "tiga", ""})
    speak(t);  // queued while the first is spoken
  const auto calls = fakes.waitForFinished(4);
  ASSERT_EQ(calls.size(), 4u);
  // The empty text counts as well: it gets a call and a pause of its own.
  const char* order[] = {"WAIT satu", "dua", "tiga", ""};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(textOf(calls[i]), order[i]);
    ASSERT_TRUE(calls[i].start && calls[i].end);
    if (i > 0) {
      // The time from one end to the next start also covers launching the process, so the pause is
      // a lower bound and no upper one is checked.
      EXPECT_GE(*calls[i].start - *calls[i - 1].end,
                std::chrono::duration_cast<std::chrono::nanoseconds>(kPause).count())
          << "text " << i << " must wait its own pause after the one before has ended";
    }
  }
}

// The parameter is the one program installed, so the same test runs against each engine.
class SkipDuringSpeech : public SpeechTask, public ::testing::WithParamInterface<std::string> {};

TEST_P(SkipDuringSpeech, KillsTheUtteranceAndTheNextTextFollowsAfterItsPause) {
  FakePrograms fakes({GetParam()});
  start(fakes);
  speak("SLOW satu");
  speak("dua");
  // Both pids must be known before the skip, so this waits for the record of the grandchild and
  // not merely for the start.
  auto calls = fakes.waitFor([](auto& c) {
    return std::any_of(c.begin(), c.end(), [](auto& x) { return x.grandchild.has_value(); });
  });
  const auto slow =
      std::find_if(calls.begin(), calls.end(), [](auto& x) { return x.grandchild.has_value(); });
  ASSERT_NE(slow, calls.end());
  // A copy, because `calls` is assigned again below, which invalidates the iterator.
  const FakeCall killed = *slow;
  // The task listens from the moment its child has its input; fire until the signal is heard.
  const long long firstSkip = nowNs();
  ASSERT_TRUE(testing::eventually([&] {
    state->skipSignal.fire();
    return !testing::processAlive(killed.pid);
  }));
  // The grandchild may vanish a little after its parent, so it is polled separately.
  EXPECT_TRUE(testing::eventually([&] { return !testing::processAlive(*killed.grandchild); }));
  calls = fakes.waitFor([](auto& c) {
    return std::any_of(c.begin(), c.end(), [](auto& x) { return textOf(x) == "dua" && x.end; });
  });
  const auto next =
      std::find_if(calls.begin(), calls.end(), [](auto& x) { return textOf(x) == "dua"; });
  ASSERT_NE(next, calls.end());
  EXPECT_GE(*next->start - firstSkip,
            std::chrono::duration_cast<std::chrono::nanoseconds>(kPause).count());
  for (const auto& c : fakes.calls()) {
    // The killed call is found by its pid, as its place in the list says nothing about how it
    // ended.
    if (c.pid == killed.pid) {
      EXPECT_FALSE(c.end) << "the skipped utterance did not finish";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, SkipDuringSpeech,
                         ::testing::Values("powershell", "espeak-ng"));

TEST_F(SpeechTask, SkipWhileIdleOrPausingIsLost) {
  FakePrograms fakes({"powershell"});
  start(fakes);
  state->skipSignal.fire();  // nothing is being spoken
  speak("WAIT satu");
  state->skipSignal.fire();  // the text is in its pause: not yet listening
  const auto calls = fakes.waitForFinished(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].end) << "the utterance played in full";
  // The limit is 400 ms rather than 500 to allow for inexact timing; an utterance cut short by a
  // remembered skip would have no end time at all.
  EXPECT_GE(*calls[0].end - *calls[0].start, 400'000'000);  // the stand-in's half second
}

TEST_F(SpeechTask, ATextMutedDuringItsPauseIsNeverStarted) {
  FakePrograms fakes({"powershell"});
  start(fakes);
  speak("satu");
  state->speechQueue->setMuted(true);  // "satu" is already taken, in its pause
  // Three pauses, 750 ms, so the mute is still on when the pause of "satu" runs out.
  std::this_thread::sleep_for(kPause * 3);
  state->speechQueue->setMuted(false);
  speak("dua");
  const auto calls = fakes.waitForFinished(1);
  ASSERT_EQ(calls.size(), 1u);
  // Calls come in the order they began, so a "satu" that was merely put off would stand first
  // here.
  EXPECT_EQ(textOf(calls[0]), "dua");
}

TEST_F(SpeechTask, AMissingEngineDropsTheTextSilentlyAndTheNextIsTried) {
  FakePrograms fakes({});
  start(fakes);
  speak("satu");
  // Long enough for the pause and the failed start; the text must then be gone for good.
  std::this_thread::sleep_for(kPause * 6);
  // Added after "satu" has failed. A text kept for another try would find the engine now and be
  // recorded before "dua".
  fakes.install("powershell");  // the engine is looked up for each text
  speak("dua");
  const auto calls = fakes.waitForFinished(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(textOf(calls[0]), "dua");
}

TEST_F(SpeechTask, WithoutPowerShellEspeakSpeaksWithTheMappedSettings) {
  FakePrograms fakes({"espeak-ng", "notify-send"});
  start(fakes);
  setCfg(R"({"ttsVoice":"malay","ttsRate":-5,"ttsPitch":5,"ttsVolume":40})");
  // The text looks like an option, yet must reach the engine as input and not among its arguments.
  speak("-v SELAMAT");
  auto calls = fakes.waitForFinished(2);  // the voice table, then the utterance
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, std::vector<std::string>{"--voices"});
  // Rate -5 becomes 80 words a minute and pitch 5 becomes 88. "malay" finds the voice Malay in
  // spite of its small letter, and its file is what "-v" receives.
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"-b", "1", "-s", "80", "-p", "88", "-a", "40",
                                                     "-v", "poz/ms", "--stdin"}));
  EXPECT_EQ(calls[1].input, "-v SELAMAT");
  setCfg(R"({"ttsVoice":"Microsoft Gadis"})");  // unknown here: the Indonesian voice
  speak("dua");
  // Each text takes two calls, so four have finished after the second text and index 3 is its
  // utterance.
  calls = fakes.waitForFinished(4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].argv, (std::vector<std::string>{"-b", "1", "-s", "175", "-p", "50", "-a",
                                                     "100", "-v", "poz/id", "--stdin"}));
}

// The other tests pass a pause of their own, so the default needs this check.
TEST(SpeechPause, IsOnePointTwoSeconds) {
  EXPECT_EQ(kSpeechPause, 1200ms);
  EXPECT_EQ(SpeechOptions{}.pause, std::chrono::steady_clock::duration(1200ms));
}

}  // namespace
}  // namespace sorabel::speech
