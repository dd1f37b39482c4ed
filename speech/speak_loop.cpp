#include "speech/speak_loop.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "base/json.h"
#include "base/read_number.h"
#include "speech/audio_outputs.h"
#include "speech/engines.h"
#include "speech/speech_input.h"

namespace sorabel::speech {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// The children's environment for one utterance: with PULSE_SINK when the settings choose an
// output and the sound server has it; otherwise the system's default output, and the page is
// told once that the chosen one is gone (again only after it was back in between).
asio::awaitable<ProcessEnvironment> utteranceEnvironment(HostState& state,
                                                         const boost::json::value& cfg,
                                                         const ProcessEnvironment& env,
                                                         std::string& noticedMissing) {
  const std::string_view wanted = readText(member(cfg, kSpeechOutputSetting), "");
  if (wanted.empty()) {
    noticedMissing.clear();
    co_return env;
  }
  const auto outputs = co_await listAudioOutputs(env);
  if (outputs && std::ranges::any_of(*outputs, [&](const auto& o) { return o.name == wanted; })) {
    noticedMissing.clear();
    co_return env.with("PULSE_SINK", wanted);
  }
  if (noticedMissing != wanted) {
    noticedMissing = wanted;
    std::string script = "SR.onAudioOutputMissing(";
    json::quoteTo(script, wanted);
    script += ')';
    postHostEvent(state, std::move(script));
  }
  co_return env;
}

// Speaks one text; returns when its child has exited (on its own or killed by a skip).
asio::awaitable<void> speakOne(HostState& state, std::string text,
                               const ProcessEnvironment& baseEnv, std::string& noticedMissing) {
  const auto cfg = state.withSession([](SessionState& s) { return s.cfg; });
  const SpeechInput input = makeSpeechInput(std::move(text), readSpeechSettings(cfg));
  const ProcessEnvironment env = co_await utteranceEnvironment(state, cfg, baseEnv, noticedMissing);
  auto child = co_await startUtterance(input, env);
  if (!child)
    co_return;
  // Muted while the engine was starting: the mute's skip found nobody listening yet.
  const bool mutedMeanwhile = state.speechQueue->muted();
  if (mutedMeanwhile || (co_await (child->wait() || state.skipSignal.wait())).index() == 1) {
    child->kill();
    co_await child->wait();
  }
}

}  // namespace

asio::awaitable<void> speakLoop(std::shared_ptr<HostState> state, SpeechOptions options) {
  const auto queue = state->speechQueue;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  std::string noticedMissing;  // the chosen output the page was last told is gone
  for (;;) {
    auto text = co_await queue->pop();
    if (!text)
      co_return;
    pause.expires_after(options.pause);
    co_await pause.async_wait(asio::use_awaitable);
    if (queue->muted())  // muted during the pause: the text is not kept
      continue;
    try {
      co_await speakOne(*state, std::move(*text), options.environment, noticedMissing);
    } catch (const std::exception&) {
      // A failed utterance is silent; the next text is tried as usual.
    }
  }
}

void spawnSpeechTask(std::shared_ptr<HostState> state, SpeechOptions options) {
  auto strand = asio::make_strand(state->executor);
  asio::co_spawn(strand, speakLoop(std::move(state), std::move(options)), asio::detached);
}

}  // namespace sorabel::speech
