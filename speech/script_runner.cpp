/*
 * Starts a child process and feeds its standard input; runScript only assembles the PowerShell
 * command line and leaves the rest to startWithInput.
 */
#include "speech/script_runner.h"

#include <boost/asio/this_coro.hpp>

namespace sorabel::speech {

namespace asio = boost::asio;

ScriptRunner::ScriptRunner(ProcessEnvironment env) : env_(std::move(env)) {}

bool ScriptRunner::available() const {
  return findProgram(kPowerShellProgram, env_).has_value();
}

asio::awaitable<std::unique_ptr<ChildProcess>> ScriptRunner::runScript(
    std::string_view script, std::string_view input) const {
  LaunchSpec spec{std::string(kPowerShellProgram), {}};
  spec.args.assign(kPowerShellOptions.begin(), kPowerShellOptions.end());
  spec.args.emplace_back(script);
  co_return co_await startWithInput(std::move(spec), input, env_);
}

asio::awaitable<std::unique_ptr<ChildProcess>> startWithInput(LaunchSpec spec,
                                                              std::string_view input,
                                                              const ProcessEnvironment& env) {
  // The child gets the awaiting coroutine's executor, so the caller's strand becomes the child's.
  auto child = ChildProcess::start(co_await asio::this_coro::executor, spec, env);
  // This is done for an empty `input` too: closing the pipe gives end of file to a program that
  // reads to the end.
  if (child)
    co_await child->writeInputAndClose(input);
  co_return child;
}

}  // namespace sorabel::speech
