#include "speech/audio_outputs.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/json.h"
#include "host/session_state.h"
#include "speech/script_runner.h"

namespace sorabel::speech {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

std::optional<std::vector<AudioOutput>> parseAudioOutputs(std::string_view text) {
  const auto value = json::parse(text);
  if (!value || !value->is_array())
    return std::nullopt;
  std::vector<AudioOutput> outputs;
  for (const auto& sink : value->get_array()) {
    const auto* object = sink.if_object();
    if (!object)
      continue;
    const auto* name = object->if_contains("name");
    if (!name || !name->is_string() || name->get_string().empty())
      continue;
    AudioOutput output{std::string(name->get_string()), {}};
    output.description = std::string(readText(object->if_contains("description"), ""));
    if (output.description.empty())
      output.description = output.name;
    outputs.push_back(std::move(output));
  }
  return outputs;
}

asio::awaitable<std::optional<std::vector<AudioOutput>>> listAudioOutputs(
    const ProcessEnvironment& env) {
  LaunchSpec listing{std::string(kPactlProgram), {"-f", "json", "list", "sinks"}};
  auto child = co_await startWithInput(std::move(listing), "", env);
  if (!child)
    co_return std::nullopt;
  asio::steady_timer limit(co_await asio::this_coro::executor, kPactlTimeLimit);
  auto first = co_await (child->waitCollectingOutput() || limit.async_wait(asio::use_awaitable));
  if (first.index() == 1) {
    child->kill();
    co_await child->wait();
    co_return std::nullopt;
  }
  const auto& output = std::get<0>(first);
  // Without a server pactl prints nothing on its output and fails.
  const auto status = child->exitStatus();
  if (!output || !status || *status != 0)
    co_return std::nullopt;
  co_return parseAudioOutputs(*output);
}

}  // namespace sorabel::speech
