// The script runner: the one place that starts PowerShell. Every call starts a fresh
// "powershell" process with the script on its command line and the input on its standard
// input; the runner sets no time limit and never ends a child on its own.
//
// Thread safety: stateless apart from the environment given at construction; runScript may
// be called from any number of tasks at once. The returned child belongs to the caller and is
// used on the caller's executor (see ChildProcess).
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string_view>

#include "speech/child_process.h"

namespace sorabel::speech {

inline constexpr std::string_view kPowerShellProgram = "powershell";

// The five arguments before the script text, which is the sixth.
inline constexpr std::array<std::string_view, 5> kPowerShellOptions = {
    "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"};

class ScriptRunner {
 public:
  // Children get the host's environment, or `env` (tests put stand-ins first on its PATH).
  explicit ScriptRunner(ProcessEnvironment env = {});

  // Whether a "powershell" program is on the children's PATH right now.
  bool available() const;

  // Starts powershell with the options and `script`, writes `input` to its standard input and
  // closes it. Returns the running child, whose standard output is a pipe, or nullptr when
  // PowerShell cannot be started (then no input is written). Never throws for a failed start
  // or a failed write; does not block the worker thread while writing.
  boost::asio::awaitable<std::unique_ptr<ChildProcess>> runScript(std::string_view script,
                                                                  std::string_view input) const;

  const ProcessEnvironment& environment() const { return env_; }

 private:
  ProcessEnvironment env_;
};

// Starts `spec` and hands it `input` the way runScript does; nullptr when it cannot start.
// The native engines start their programs through this as well.
boost::asio::awaitable<std::unique_ptr<ChildProcess>> startWithInput(LaunchSpec spec,
                                                                     std::string_view input,
                                                                     const ProcessEnvironment& env);

}  // namespace sorabel::speech
