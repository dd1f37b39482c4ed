// Speech on a chosen audio output, with a real PulseAudio server the test starts on a private
// socket, two null sinks and the real espeak-ng: the monitor of the chosen sink records the
// speech (measured with sox) and the other's stays silent; once the chosen sink is gone,
// speech plays on the default one and the page is told exactly once (again only after the sink
// was back in between). Also pactl's listing read from the real server (a description with
// quotes and non-ASCII letters), and the outputs as the page gets them.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "bridge/command_bridge.h"
#include "fake_programs.h"
#include "host/runtime.h"
#include "print_audio_output.h"
#include "speech/audio_outputs.h"
#include "speech/desktop_services.h"
#include "speech/speak_loop.h"

namespace sorabel::speech {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::runOn;
using testing::TempDir;

TEST(AudioOutputs, GoToThePageAsSortedJsonOrNull) {
  EXPECT_EQ(audioOutputsScript(std::vector<AudioOutput>{{"a\"1", "Ä \\ B"}}),
            R"(SR.onAudioOutputs([{"description":"Ä \\ B","name":"a\"1"}]))");
  EXPECT_EQ(audioOutputsScript(std::vector<AudioOutput>{}), "SR.onAudioOutputs([])");
  EXPECT_EQ(audioOutputsScript(std::nullopt), "SR.onAudioOutputs(null)");
}

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
      out.append(buffer, n);
    pclose(p);
  }
  return out;
}

bool installed(const char* program) {
  return !run(std::string("command -v ") + program + " 2>/dev/null").empty();
}

class Sink final : public EventSink {
 public:
  void post(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
  }
  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> scripts_;
};

// A PulseAudio server of the test's own on a private socket, with the null sinks
// "sorabel_a" (the default) and "sorabel_b", and a recorder on each sink's monitor.
class PulseServer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"pulseaudio", "pactl", "parecord", "sox", "espeak-ng"})
      ASSERT_TRUE(installed(p)) << p << " is not installed (tools/setup installs it)";
    for (const char* d : {"home", "run", "xdg"})
      std::filesystem::create_directories(dir.path() / d);
    std::filesystem::permissions(dir.path() / "xdg", std::filesystem::perms::owner_all);
    socket = (dir.path() / "native").string();
    env = ProcessEnvironment{}
              .with("HOME", (dir.path() / "home").string())
              .with("XDG_RUNTIME_DIR", (dir.path() / "xdg").string())
              .with("PULSE_RUNTIME_PATH", (dir.path() / "run").string())
              .with("PULSE_SERVER", "unix:" + socket);
    const LaunchSpec server{"pulseaudio",
                            {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "--use-pid-file=no", "--log-target=stderr",
                             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                             "--load=module-null-sink sink_name=sorabel_a",
                             "--load=module-null-sink sink_name=sorabel_b "
                             "sink_properties=\"device.description='Suara \\\"OBS\\\" — Ünï'\""}};
    pulse = ChildProcess::start(rt.executor(), server, env);
    // The one case not taken as a fault: a machine where no PulseAudio server can run.
    if (!pulse ||
        !eventually([&] { return pactl("info").find("Server Name") != std::string::npos; }))
      GTEST_SKIP() << "no PulseAudio server could be started here";
    pactl("set-default-sink sorabel_a");
  }

  std::string pactl(const std::string& args) {
    return run("PULSE_SERVER=unix:" + socket + " HOME=" + (dir.path() / "home").string() +
               " pactl " + args + " 2>/dev/null");
  }

  std::size_t lines(const std::string& listing) {
    return std::ranges::count(pactl("list short " + listing), '\n');
  }

  // A recorder on a sink's monitor: raw 16-bit mono samples at 22050 Hz into `file`.
  struct Recording {
    std::unique_ptr<ChildProcess> child;
    std::filesystem::path file;
    std::chrono::steady_clock::time_point start;
    explicit operator bool() const { return child != nullptr; }
  };

  // Starts recording and returns once the server has the recording stream, so no sound that
  // follows is missed. A short latency makes the server hand the samples over as they come.
  Recording record(const std::string& sink, const std::string& file) {
    const std::size_t before = lines("source-outputs");
    Recording r{nullptr, dir.path() / file, {}};
    r.child =
        ChildProcess::start(rt.executor(),
                            {"parecord",
                             {"-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=22050",
                              "--channels=1", "--latency-msec=50", r.file.string()}},
                            env);
    if (r.child && !eventually([&] { return lines("source-outputs") > before; }))
      ADD_FAILURE() << "the recorder on " << sink << " never connected";
    r.start = std::chrono::steady_clock::now();
    return r;
  }

  // sox's RMS amplitude (0..1) of a recording.
  double rms(const std::string& file) {
    const std::string out = run("sox -t raw -r 22050 -e signed -b 16 -c 1 " +
                                (dir.path() / file).string() + " -n stat 2>&1");
    const auto at = out.find("RMS     amplitude:");
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 18));
  }

  // Pushes one text and waits until its playback has come and gone on the server.
  void speakAndWait(const std::string& text) {
    ASSERT_TRUE(state->speechQueue->push(text));
    ASSERT_TRUE(eventually([&] { return pactl("list short sink-inputs").size() > 0; }))
        << "nothing was played";
    ASSERT_TRUE(eventually([&] { return pactl("list short sink-inputs").empty(); }))
        << "the playback never ended";
  }

  bool sinkBListed() { return pactl("list short sinks").find("sorabel_b\t") != std::string::npos; }

  // The server drops a sink after unload-module has answered; speech must not find it then.
  void unloadSinkB() {
    pactl("unload-module " + pactl("list short modules | grep sink_name=sorabel_b | cut -f1"));
    ASSERT_TRUE(eventually([&] { return !sinkBListed(); })) << "sorabel_b stayed";
  }

  // A monitor delivers samples all the time, silence too: once the file holds all but the last
  // half second since the start, the sound that has ended is in it, however busy the machine.
  // Then SIGINT, not a kill, so parecord writes what it still holds.
  void stopRecording(Recording& r) {
    using namespace std::chrono;
    const auto recorded = duration_cast<milliseconds>(steady_clock::now() - r.start);
    const auto wanted =
        static_cast<std::uintmax_t>(std::max<long>(0, recorded.count() - 500)) * 22050 * 2 / 1000;
    EXPECT_TRUE(eventually([&] {
      std::error_code ec;
      return std::filesystem::file_size(r.file, ec) >= wanted && !ec;
    })) << r.file
        << " fell behind";
    ::kill(r.child->pid(), SIGINT);
    runOn(rt.executor(), r.child->wait());
    r.child.reset();
  }

  Runtime rt;
  TempDir dir;
  std::string socket;
  ProcessEnvironment env;
  std::unique_ptr<ChildProcess> pulse;
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::shared_ptr<HostState> state;
};

TEST_F(PulseServer, SpeechLandsOnTheChosenOutputAndFallsBackOnceWhenItIsGone) {
  const auto listed = runOn(rt.executor(), listAudioOutputs(env));
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<AudioOutput>{{"sorabel_a", "Null Output"},
                                               {"sorabel_b", "Suara \"OBS\" — Ünï"}}));

  state = std::make_shared<HostState>(rt.executor(), sink, Services{});
  state->withSession([](SessionState& s) {
    s.cfg = boost::json::object{{"ttsMode", "windows"}, {"ttsOutput", "sorabel_b"}};
  });
  spawnSpeechTask(state, {100ms, env});

  auto a = record("sorabel_a", "a1.raw");
  auto b = record("sorabel_b", "b1.raw");
  ASSERT_TRUE(a && b);
  speakAndWait("halo semuanya, terima kasih sawerannya");
  stopRecording(a);
  stopRecording(b);
  EXPECT_GT(rms("b1.raw"), 0.01) << "the chosen output carries the speech";
  EXPECT_LT(rms("a1.raw"), 0.0005) << "the other output stays silent";
  EXPECT_TRUE(sink->scripts().empty()) << "nothing to tell while the output is there";

  // The chosen output disappears: speech goes to the default, and the page hears it once.
  unloadSinkB();
  a = record("sorabel_a", "a2.raw");
  ASSERT_TRUE(a);
  speakAndWait("sawer kedua");
  speakAndWait("sawer ketiga");
  stopRecording(a);
  EXPECT_GT(rms("a2.raw"), 0.01) << "the default output carries the speech now";
  EXPECT_EQ(sink->scripts(), std::vector<std::string>{R"(SR.onAudioOutputMissing("sorabel_b"))"});

  // Back again it carries speech once more; gone a second time, the page hears of it again.
  pactl("load-module module-null-sink sink_name=sorabel_b");
  ASSERT_TRUE(eventually([&] { return sinkBListed(); })) << "sorabel_b did not come back";
  b = record("sorabel_b", "b3.raw");
  ASSERT_TRUE(b);
  speakAndWait("sawer keempat");
  stopRecording(b);
  EXPECT_GT(rms("b3.raw"), 0.01) << "the output that came back carries the speech";
  unloadSinkB();
  speakAndWait("sawer kelima");
  EXPECT_EQ(sink->scripts(),
            std::vector<std::string>(2, R"(SR.onAudioOutputMissing("sorabel_b"))"));
}

TEST_F(PulseServer, TheBridgeListsTheOutputsAndSaysWhenItCannot) {
  Services services;
  services.outputs = makeAudioOutputLister(env);
  state = std::make_shared<HostState>(rt.executor(), sink, services);
  runOn(rt.executor(), handleCommand(boost::json::object{{"cmd", "audioOutputs"}}, state));
  pulse->kill();
  runOn(rt.executor(), pulse->wait());
  runOn(rt.executor(), handleCommand(boost::json::object{{"cmd", "audioOutputs"}}, state));
  EXPECT_EQ(sink->scripts(),
            (std::vector<std::string>{R"(SR.onAudioOutputs([{"description":"Null Output",)"
                                      R"("name":"sorabel_a"},{"description":"Suara \"OBS\" — Ünï",)"
                                      R"("name":"sorabel_b"}]))",
                                      "SR.onAudioOutputs(null)"}));
}

}  // namespace
}  // namespace sorabel::speech
