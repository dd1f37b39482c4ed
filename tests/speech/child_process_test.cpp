// The child-process class and the script runner, with real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "fake_programs.h"
#include "host/runtime.h"
#include "speech/child_process.h"
#include "speech/script_runner.h"

namespace sorabel::speech {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using testing::FakePrograms;
using testing::runOn;
using testing::TempDir;

// Only PATH is set here; HOME and the rest still come from this process, which a later test relies
// on. `with` returns a new environment, so a test can add a variable to this constant without the
// others seeing it.
const ProcessEnvironment kSystemPath = ProcessEnvironment().with("PATH", "/usr/bin:/bin");

// `child` is null when the start failed, and `output` then stays unset. The child is kept after
// its exit so that a test can still read its exit status.
struct Ran {
  std::unique_ptr<ChildProcess> child;
  std::optional<std::string> output;
};

// Starts `spec` with `input` and collects its output until it exits.
Ran run(Runtime& rt, LaunchSpec spec, std::string input, const ProcessEnvironment& env) {
  // The coroutine lambda captures by reference, which holds because runOn returns only with the
  // finished result: the parameters and the temporary closure outlive the coroutine.
  return runOn(rt.executor(), [&]() -> asio::awaitable<Ran> {
    Ran r;
    r.child = co_await startWithInput(spec, input, env);
    if (r.child)
      r.output = co_await r.child->waitCollectingOutput();
    co_return r;
  }());
}

// The trailing "sh" fills `$0`, so the first entry of `more` arrives as `$1`. Values such as file
// paths go in that way and need no quoting inside the script.
LaunchSpec shell(std::string script, std::vector<std::string> more = {}) {
  LaunchSpec spec{"sh", {"-c", std::move(script), "sh"}};
  spec.args.insert(spec.args.end(), more.begin(), more.end());
  return spec;
}

TEST(ScriptRunner, StartsPowershellWithTheSixArgumentsAndWritesTheInput) {
  Runtime rt;
  FakePrograms fakes({"powershell"});
  const ScriptRunner runner(fakes.environment());
  EXPECT_TRUE(runner.available());
  // Both kinds of quotes, a dollar sign, a backslash, newlines and double spaces: any splitting or
  // re-quoting on the way would show in the recorded argument below.
  const std::string script = "$x=\"a b\"\n  Write-Output 'c\\d'\n";
  const std::string input = R"({"text":"halo 🎉"})";
  auto child = runOn(rt.executor(), [&]() -> asio::awaitable<std::unique_ptr<ChildProcess>> {
    auto c = co_await runner.runScript(script, input);
    if (c)
      co_await c->wait();
    co_return c;
  }());
  ASSERT_TRUE(child);
  const auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "powershell");
  EXPECT_EQ(calls[0].argv,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                      "-Command", script}));
  EXPECT_EQ(calls[0].input, input);
  EXPECT_FALSE(ScriptRunner(FakePrograms({}).environment()).available());
}

// The descriptors of this process that a child could inherit (not close-on-exec).
std::set<int> inheritableDescriptors() {
  std::set<int> fds;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(e.path().filename().string());
    const int flags = ::fcntl(fd, F_GETFD);
    // Descriptors 0 to 2 are left out because the child's own are checked one by one. A negative
    // result means the descriptor is not open.
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC))
      fds.insert(fd);
  }
  return fds;
}

TEST(ChildProcess, GetsPipesTheNullDeviceAndNothingElseOfOurs) {
  Runtime rt;
  // Another running child gives this process more pipes and a pidfd that must not leak.
  auto other = runOn(rt.executor(), [&]() -> asio::awaitable<std::unique_ptr<ChildProcess>> {
    // `exec` turns the shell itself into sleep, so this child is a single process.
    co_return co_await startWithInput(shell("exec sleep 30"), "", kSystemPath);
  }());
  ASSERT_TRUE(other);
  // Descriptors without close-on-exec survive an exec anyway, for instance ones handed down by
  // whatever launched the tests, so they are not counted as leaks.
  const auto allowed = inheritableDescriptors();
  auto r = run(rt, shell("ls -l /proc/$$/fd"), "", kSystemPath);
  ASSERT_TRUE(r.output);
  std::map<int, std::string> fds;
  std::istringstream lines(*r.output);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos)
      continue;
    // In a line ending in "12 -> /dev/null", the search backwards from the last digit stops at the
    // space before "12"; adding 1 gives the start of the number, and `arrow + 4` skips " -> " to
    // reach the target. The "total" line has no arrow and was skipped above.
    const auto numberStart = line.rfind(' ', arrow - 1) + 1;
    fds[std::stoi(line.substr(numberStart, arrow - numberStart))] = line.substr(arrow + 4);
  }
  // Checked before the lookups below, since `operator[]` would insert an empty target for a
  // missing descriptor.
  ASSERT_TRUE(fds.count(0) && fds.count(1) && fds.count(2)) << *r.output;
  EXPECT_TRUE(fds[0].starts_with("pipe:")) << fds[0];
  EXPECT_TRUE(fds[1].starts_with("pipe:")) << fds[1];
  EXPECT_EQ(fds[2], "/dev/null");
  for (const auto& [fd, target] : fds) {
    if (fd > 2) {
      EXPECT_TRUE(allowed.count(fd)) << "leaked descriptor " << fd << " -> " << target;
    }
  }
  // Ended and reaped here rather than left sleeping: a child still around would make the `waitpid`
  // check of a later test in the same process fail.
  other->kill();
  runOn(rt.executor(), other->wait());
}

TEST(ChildProcess, SeesTheHostsFolderAndEnvironmentWithTheGivenChanges) {
  Runtime rt;
  const char* home = std::getenv("HOME");
  auto r = run(rt, shell("pwd; printf '%s|%s' \"$HOME\" \"$SORABEL_TEST_SET\""), "",
               kSystemPath.with("SORABEL_TEST_SET", "given"));
  ASSERT_TRUE(r.output);
  EXPECT_EQ(*r.output, fs::current_path().string() + "\n" + (home ? home : "") + "|given");
}

TEST(ChildProcess, WritesLargeInputWithoutBlockingAndSurvivesAClosedPipe) {
  Runtime rt;
  TempDir dir;
  // 1,048,576 bytes, far more than the 64 KiB a Linux pipe holds by default.
  std::string input(1 << 20, 'x');
  // Letters at every 997th position make a lost, repeated or swapped chunk visible; at 997 the
  // remainder is 9, which gives 'j'.
  for (std::size_t i = 0; i < input.size(); i += 997)
    input[i] = static_cast<char>('a' + i % 26);
  const auto file = (dir.path() / "got").string();
  // The child reads only after a while, so the pipe fills and the writer must wait for it.
  auto late = run(rt, shell("sleep 0.2; cat > \"$1\"", {file}), input, kSystemPath);
  ASSERT_TRUE(late.child);
  std::ifstream got(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), input);

  // A child that never reads: the write fails with EPIPE, which must neither raise SIGPIPE in
  // this process nor keep the child from being returned and awaited.
  auto early = run(rt, shell("exit 3"), input, kSystemPath);
  ASSERT_TRUE(early.child);
  ASSERT_TRUE(early.child->exitStatus());
  // The status is the raw one from wait, where exit code 3 is stored as 768 on Linux, so it has to
  // be unpacked.
  EXPECT_EQ(WEXITSTATUS(*early.child->exitStatus()), 3);
}

TEST(ChildProcess, StartFailuresReturnNothingAndLeaveNothingRunning) {
  Runtime rt;
  TempDir dir;
  const auto bin = dir.path();
  fs::create_directory(bin / "a-directory");
  std::ofstream(bin / "not-executable") << "#!/bin/sh\n";
  // Executable and found on the PATH, so this one fails only at the exec itself, when the kernel
  // cannot find the interpreter.
  std::ofstream(bin / "bad-interpreter") << "#!/nonexistent/interpreter\n";
  fs::permissions(bin / "bad-interpreter", fs::perms::owner_all);
  const auto env = ProcessEnvironment().with("PATH", bin.string());
  for (const char* program :
       {"missing", "a-directory", "not-executable", "bad-interpreter", "", "/no/such/program"}) {
    std::error_code error;
    auto child = ChildProcess::start(rt.executor(), {program, {}}, env, &error);
    EXPECT_FALSE(child) << program;
    EXPECT_TRUE(error) << program;
  }
  std::error_code error;
  EXPECT_FALSE(ChildProcess::start(rt.executor(), {"missing", {}}, env, &error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  // No child is left to reap.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(ChildProcess, KillEndsTheChildAndWhatItStarted) {
  Runtime rt;
  FakePrograms fakes({"powershell"});
  const ScriptRunner runner(fakes.environment());
  auto child = runOn(rt.executor(), runner.runScript("script", "SLOW"));
  ASSERT_TRUE(child);
  // runScript returns while the program is still running. Killing it before it has recorded a
  // grandchild would leave nothing to prove about the second process.
  const auto calls = fakes.waitFor([](auto& c) { return c.size() == 1 && c[0].grandchild; });
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0].grandchild);
  child->kill();
  runOn(rt.executor(), child->wait());
  ASSERT_TRUE(child->exitStatus());
  EXPECT_TRUE(WIFSIGNALED(*child->exitStatus()));
  EXPECT_FALSE(testing::processAlive(calls[0].pid));
  // The child was reaped by the wait above and is gone at once, but the grandchild is not ours to
  // reap, so its end may show a little later.
  EXPECT_TRUE(testing::eventually([&] { return !testing::processAlive(*calls[0].grandchild); }));
  EXPECT_FALSE(fakes.calls()[0].end);
}

TEST(ChildProcess, WaitEndsWithTheChildEvenWhenItsOutputStaysOpen) {
  Runtime rt;
  // The grandchild keeps the output pipe open for 30 s after the child has exited.
  auto r = run(rt, shell("sleep 30 & echo $!"), "", kSystemPath);
  ASSERT_TRUE(r.output);
  const int grandchild = std::stoi(*r.output);
  // The whole text must be the pid and one newline: `stoi` alone would ignore anything after the
  // digits.
  EXPECT_EQ(*r.output, std::to_string(grandchild) + "\n");
  ::kill(grandchild, SIGKILL);
}

TEST(FindProgram, SearchesThePathOfTheGivenEnvironmentInOrder) {
  TempDir dir;
  const auto first = dir.path() / "first", second = dir.path() / "second";
  fs::create_directories(first / "tool");  // a folder of that name is not a program
  fs::create_directory(second);
  std::ofstream(first / "plain") << "";  // not executable
  std::ofstream(second / "plain") << "";
  std::ofstream(second / "tool") << "";
  fs::permissions(second / "plain", fs::perms::owner_all);
  fs::permissions(second / "tool", fs::perms::owner_all);
  const auto env = ProcessEnvironment().with("PATH", first.string() + ":" + second.string());
  EXPECT_EQ(findProgram("tool", env), (second / "tool").string());
  EXPECT_EQ(findProgram("plain", env), (second / "plain").string());
  EXPECT_EQ(findProgram("missing", env), std::nullopt);
  EXPECT_EQ(findProgram("", env), std::nullopt);
  // The explicitly empty list gives an environment without a PATH, unlike the default constructor,
  // so only the slash in the name can lead to the file.
  EXPECT_EQ(findProgram((second / "tool").string(), ProcessEnvironment(std::vector<std::string>{})),
            (second / "tool").string());
  // A full path skips the search but not the check that the file is executable.
  EXPECT_EQ(findProgram((first / "plain").string(), env), std::nullopt);
  EXPECT_EQ(findProgram("sh", ProcessEnvironment(std::vector<std::string>{})).has_value(), true)
      << "PATH unset searches the system folders";
}

}  // namespace
}  // namespace sorabel::speech
