// Notifications and the voice list with stand-in engines, alone and through the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

#include "base/json.h"
#include "bridge/command_bridge.h"
#include "donations/donation_pipeline.h"
#include "fake_programs.h"
#include "host/runtime.h"
#include "speech/desktop_services.h"
#include "speech/scripts.h"
#include "speech/speak_loop.h"
#include "tests/support/recording_sink.h"

namespace sorabel::speech {
namespace {

using test::RecordingSink;

using testing::FakePrograms;
using testing::runOn;

// The ten processes may be recorded in any order, so the argument lists are compared as sets. The
// running number in title and body makes each list distinct: a lost or doubled call would leave
// fewer than ten different entries.
TEST(Notifier, TenNotificationsInABurstStartTenNotifySends) {
  Runtime rt;
  FakePrograms fakes({"notify-send"});
  auto notifier = makeNotifier(rt.executor(), fakes.environment());
  std::set<std::vector<std::string>> expected;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    notifier->showNotification("-Budi & <Ani> " + n, "Isi <b>tebal</b> & \"kutip\" " + n);
    // The title goes out as it is, the body with its markup escaped. The "--" ends the options, so
    // that a title starting with a dash isn't read as one.
    expected.insert({"-a", "Sorabel", "--", "-Budi & <Ani> " + n,
                     "Isi &lt;b&gt;tebal&lt;/b&gt; &amp; \"kutip\" " + n});
  }
  const auto calls = fakes.waitForFinished(10);
  ASSERT_EQ(calls.size(), 10u);
  std::set<std::vector<std::string>> got;
  for (const auto& c : calls) {
    EXPECT_EQ(c.program, "notify-send");
    EXPECT_EQ(c.input, "");
    got.insert(c.argv);
  }
  EXPECT_EQ(got, expected);
}

TEST(Notifier, RunsTheToastScriptWhereThereIsPowerShell) {
  Runtime rt;
  FakePrograms fakes({"powershell", "notify-send"});
  // The notifier is a temporary, gone when this statement ends. The notification must reach its
  // program without the caller holding on to the object.
  makeNotifier(rt.executor(), fakes.environment())->showNotification("Budi & \"Ani\"", "");
  const auto calls = fakes.waitForFinished(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "powershell");
  // The record leaves out argv[0], so the script is the sixth and last argument.
  ASSERT_EQ(calls[0].argv.size(), 6u);
  EXPECT_EQ(calls[0].argv[5], std::string(InputPrelude) + std::string(ToastScript));
  // The texts travel as JSON on standard input and are not escaped for XML; ToastScript does that
  // escaping itself.
  EXPECT_EQ(calls[0].input, R"({"body":"","title":"Budi & \"Ani\""})");
}

TEST(VoiceLister, GivesThePowerShellOutputAsItCame) {
  Runtime rt;
  FakePrograms fakes({"powershell", "espeak-ng"});
  const auto out = fakes.dir() / "voices.out";
  // The stream is a temporary too, closed at the end of the statement, so the file is complete
  // before the child reads it. Binary mode keeps the \r\n pairs as written.
  std::ofstream(out, std::ios::binary) << "A|id-ID\r\n\r\nB|en-US\r\n";
  auto lister = makeVoiceLister(fakes.environment({{"SORABEL_FAKE_STDOUT", out.string()}}));
  const auto voices = runOn(rt.executor(), lister->listVoices());
  ASSERT_TRUE(voices);
  EXPECT_EQ(*voices, "A|id-ID\r\n\r\nB|en-US\r\n");
  // Parsing is a separate step: it removes the carriage returns and the blank line in the middle,
  // which listVoices() leaves in.
  EXPECT_EQ(parseVoiceLines(*voices), (std::vector<std::string>{"A|id-ID", "B|en-US"}));
  const auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 1u);
  // No InputPrelude stands before this script, as it gets nothing on standard input to read.
  EXPECT_EQ(calls[0].argv.back(), VoiceListScript);
  EXPECT_EQ(calls[0].input, "");
}

TEST(VoiceLister, WithoutPowerShellListsEspeakVoicesIndonesianFirst) {
  Runtime rt;
  FakePrograms espeak({"espeak-ng"});
  const auto voices = runOn(rt.executor(), makeVoiceLister(espeak.environment())->listVoices());
  EXPECT_EQ(voices,
            "Indonesian|id\nAfrikaans|af\nEnglish_(Great_Britain)|en-gb\n"
            "Chinese_(Mandarin,_latin_as_English)|cmn\nMalay|ms\n");
  // With neither program the answer is nullopt, not an empty string, so a missing engine can be
  // told from an empty list.
  FakePrograms none({});
  EXPECT_EQ(runOn(rt.executor(), makeVoiceLister(none.environment())->listVoices()), std::nullopt);
}

// The commands of the control panel, a test donation among them, reach the engines through
// the services made here.
TEST(DesktopServices, CommandsReachTheEngines) {
  Runtime rt;
  FakePrograms fakes({"espeak-ng", "notify-send"});
  auto sink = std::make_shared<RecordingSink>();
  Services services;
  services.pipeline = makeDonationPipeline();
  services.notifier = makeNotifier(rt.executor(), fakes.environment());
  services.voices = makeVoiceLister(fakes.environment());
  auto state = std::make_shared<HostState>(rt.executor(), sink, services);
  state->withSession([](SessionState& s) { s.cfg = *json::parse(R"({"ttsMode":"windows"})"); });
  // A pause of 50 ms in place of the default 1.2 s keeps the test short.
  spawnSpeechTask(state, {std::chrono::milliseconds(50), fakes.environment()});
  for (const char* message :
       {R"({"cmd":"speak","text":"tes suara"})",
        R"({"cmd":"notifTest","title":"Tes","body":"Halo & selamat"})",
        R"({"cmd":"test","d":{"donator":"Budi","amount":5000,"message":"semangat"}})",
        R"({"cmd":"voices"})"}) {
    onIpcMessage(message, std::string(kHostOrigin) + "index.html", state);
  }
  // The answer to the voices command may come after onIpcMessage() has returned, so the sink is
  // polled.
  ASSERT_TRUE(testing::eventually([&] {
    for (const auto& s : sink->scripts())
      if (s.starts_with("SR.onVoices("))
        return true;
    return false;
  }));
  const std::string voices =
      R"(SR.onVoices(["Indonesian|id","Afrikaans|af","English_(Great_Britain)|en-gb",)"
      R"("Chinese_(Mandarin,_latin_as_English)|cmn","Malay|ms"]))";
  const auto scripts = sink->scripts();
  EXPECT_EQ(std::count(scripts.begin(), scripts.end(), voices), 1);
  // The spoken test, the test notification, and the test donation's notification and speech.
  const auto calls = fakes.waitFor([](auto& c) {
    // Calls with a single argument are left out: espeak-ng also runs with just "--voices", and
    // such calls would otherwise fill the count of four before the utterances and notifications
    // have ended.
    int done = 0;
    for (const auto& x : c)
      done += (x.argv.size() > 1 && x.end) ? 1 : 0;
    return done >= 4;
  });
  int spokeTest = 0, spokeDonation = 0, notifiedTest = 0, notifiedDonation = 0;
  for (const auto& c : calls) {
    if (c.program == "espeak-ng" && c.input == "tes suara")
      ++spokeTest;
    // The amount is spoken in words, so just the text before and after it is compared.
    if (c.program == "espeak-ng" && c.input.starts_with("Budi nyawer") &&
        c.input.ends_with("rupiah. semangat"))
      ++spokeDonation;
    if (c.program == "notify-send" &&
        c.argv == std::vector<std::string>{"-a", "Sorabel", "--", "Tes", "Halo &amp; selamat"})
      ++notifiedTest;
    if (c.program == "notify-send" && c.argv.size() == 5 && c.argv[3].starts_with("Budi nyawer") &&
        c.argv[4] == "semangat")
      ++notifiedDonation;
  }
  // Each counter must be exactly one: zero means that a command got lost, two that it was carried
  // out twice.
  EXPECT_EQ(spokeTest, 1);
  EXPECT_EQ(spokeDonation, 1);
  EXPECT_EQ(notifiedTest, 1);
  EXPECT_EQ(notifiedDonation, 1);
}

}  // namespace
}  // namespace sorabel::speech
