/*
 * Runs pactl as a child process, races its output against a timer, and turns the collected text
 * into a list of outputs. The parser makes one pass over the lines, gathering a name and a
 * description until the next header or the end of the text closes the block.
 */
#include "speech/audio_outputs.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/unicode.h"
#include "speech/script_runner.h"

namespace sorabel::speech {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

// The rest of `line` after `prefix`, or nullopt when it does not start with it.
std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix))
    return std::nullopt;
  return line.substr(prefix.size());
}

}  // namespace

std::optional<std::vector<AudioOutput>> parseAudioOutputs(std::string_view listing) {
  // Taken before the loop, which consumes `listing`.
  const bool blank = listing.find_first_not_of(" \t\r\n") == std::string_view::npos;
  std::vector<AudioOutput> outputs;
  bool sawBlock = false;
  std::optional<std::string_view> name, description;
  // Both views are reset even for a skipped block, so its values cannot leak into the next one.
  const auto endBlock = [&] {
    if (name && !name->empty() && unicode::isValid(*name)) {
      AudioOutput output{std::string(*name), unicode::sanitize(description.value_or(""))};
      if (output.description.empty())
        output.description = output.name;
      outputs.push_back(std::move(output));
    }
    name.reset();
    description.reset();
  };
  while (!listing.empty()) {
    const auto eol = listing.find('\n');
    std::string_view line = listing.substr(0, eol);
    listing.remove_prefix(eol == std::string_view::npos ? listing.size() : eol + 1);
    if (line.starts_with("Sink #")) {
      if (sawBlock)
        endBlock();
      sawBlock = true;
    } else if (!sawBlock) {
      // Lines ahead of the first header belong to no sink.
      continue;
    } else if (auto n = after(line, "\tName: "); n && !name) {
      // The prefix holds exactly one tab, so a more deeply indented "Name: " line does not match.
      name = n;
    } else if (auto d = after(line, "\tDescription: "); d && !description) {
      description = d;
    }
  }
  if (!sawBlock)
    return blank ? std::optional(outputs) : std::nullopt;
  // No header follows the last block, so it is closed here.
  endBlock();
  return outputs;
}

asio::awaitable<std::optional<std::vector<AudioOutput>>> listAudioOutputs(
    const ProcessEnvironment& env) {
  // The C locale keeps pactl's labels in English; the values stay as the server holds them.
  LaunchSpec listing{std::string(kPactlProgram), {"list", "sinks"}};
  auto child = co_await startWithInput(std::move(listing), "", env.with("LC_ALL", "C"));
  if (!child)
    co_return std::nullopt;
  asio::steady_timer limit(co_await asio::this_coro::executor, kPactlTimeLimit);
  // Whichever side finishes first cancels the other; index 1 means that the timer won.
  auto first = co_await (child->waitCollectingOutput() || limit.async_wait(asio::use_awaitable));
  if (first.index() == 1) {
    child->kill();
    // kill() only sends the signal; this wait reaps the child before the coroutine gives up.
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
