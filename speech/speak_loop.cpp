#include "speech/speak_loop.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "speech/engines.h"
#include "speech/speech_input.h"

namespace sorabel::speech {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// Speaks one text; returns when its child has exited (on its own or killed by a skip).
asio::awaitable<void> speakOne(HostState& state, std::string text, const ProcessEnvironment& env) {
  const auto cfg = state.withSession([](SessionState& s) { return s.cfg; });
  const SpeechInput input = makeSpeechInput(std::move(text), readSpeechSettings(cfg));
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
  for (;;) {
    auto text = co_await queue->pop();
    if (!text)
      co_return;
    pause.expires_after(options.pause);
    co_await pause.async_wait(asio::use_awaitable);
    if (queue->muted())  // muted during the pause: the text is not kept
      continue;
    try {
      co_await speakOne(*state, std::move(*text), options.environment);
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
