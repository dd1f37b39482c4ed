#include "fake_programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace sorabel::speech::testing {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<long long> readNumber(const fs::path& p) {
  auto text = readFile(p);
  // The line feed marks a whole number: "12" read while "1234\n" is being written is refused, not
  // taken for 12.
  if (!text || text->empty() || text->back() != '\n')
    return std::nullopt;  // not yet written
  return std::stoll(*text);
}

}  // namespace

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so it needs a string of our own to write to.
  std::string pattern = (fs::path(::testing::TempDir()) / "sorabel-speech-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code doesn't report failure by throwing, which a destructor must
  // not do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path fakesSourceDir() {
  return fs::path(SORABEL_SOURCE_DIR) / "tests" / "speech" / "fakes";
}

// The folders can be built from dir_ here because it is declared before them.
FakePrograms::FakePrograms(std::vector<std::string> programs)
    : bin_(dir_.path() / "bin"), log_(dir_.path() / "log") {
  fs::create_directory(bin_);
  fs::create_directory(log_);
  for (const auto& p : programs)
    install(p);
}

void FakePrograms::install(const std::string& program) const {
  fs::create_symlink(fakesSourceDir() / program, bin_ / program);
}

ProcessEnvironment FakePrograms::environment(
    std::vector<std::pair<std::string, std::string>> extra) const {
  auto env =
      ProcessEnvironment().with("PATH", bin_.string()).with("SORABEL_FAKE_LOG", log_.string());
  for (const auto& [name, value] : extra)
    env = env.with(name, value);
  return env;
}

std::vector<FakeCall> FakePrograms::calls() const {
  std::vector<std::pair<std::string, fs::path>> stems;  // "<ns>-<pid>", path without extension
  for (const auto& entry : fs::directory_iterator(log_)) {
    const auto name = entry.path().filename().string();
    if (!name.ends_with(".argv"))
      continue;
    const auto stem = name.substr(0, name.size() - 5);
    // Program names hold dashes too: the key is the last two fields, the time (fixed width,
    // so that text order is time order) and the pid.
    const auto timeStart = stem.rfind('-', stem.rfind('-') - 1) + 1;
    // For the stem "notify-send-170-42" the key is "170-42", and cutting it and its dash off
    // leaves the program name "notify-send".
    stems.emplace_back(stem.substr(timeStart), entry.path().parent_path() / stem);
  }
  std::sort(stems.begin(), stems.end());
  std::vector<FakeCall> out;
  for (const auto& [key, base] : stems) {
    FakeCall call;
    const auto stem = base.filename().string();
    call.program = stem.substr(0, stem.size() - key.size() - 1);
    const auto argv = readFile(base.string() + ".argv").value_or("");
    // A NUL ends each argument, so empty ones survive: "a\0\0" gives "a" and "". A last argument
    // without its NUL runs to the end.
    for (std::size_t pos = 0; pos < argv.size();) {
      const auto nul = argv.find('\0', pos);
      call.argv.push_back(argv.substr(pos, nul - pos));
      pos = nul == std::string::npos ? argv.size() : nul + 1;
    }
    call.input = readFile(base.string() + ".stdin").value_or("");
    // A pid not yet recorded becomes 0, which processAlive() counts as not alive.
    call.pid = static_cast<int>(readNumber(base.string() + ".pid").value_or(0));
    if (auto g = readNumber(base.string() + ".grandchild"))
      call.grandchild = static_cast<int>(*g);
    call.start = readNumber(base.string() + ".start");
    call.end = readNumber(base.string() + ".end");
    out.push_back(std::move(call));
  }
  return out;
}

std::vector<FakeCall> FakePrograms::waitFor(
    const std::function<bool(const std::vector<FakeCall>&)>& done) const {
  std::vector<FakeCall> last;
  // The result is dropped on purpose: after a timeout the callers get the calls seen last and must
  // check them.
  eventually([&] {
    last = calls();
    return done(last);
  });
  return last;
}

std::vector<FakeCall> FakePrograms::waitForFinished(std::size_t count) const {
  return waitFor([count](const std::vector<FakeCall>& calls) {
    // More calls than `count` may come back, so a test that wants an exact number checks the size
    // itself.
    return std::count_if(calls.begin(), calls.end(), [](const FakeCall& c) {
             return c.end.has_value();
           }) >= static_cast<std::ptrdiff_t>(count);
  });
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool processAlive(int pid) {
  // kill() gives 0 and negative numbers another meaning, process groups or all processes, so they
  // must not reach it.
  if (pid <= 0)
    return false;
  if (::kill(pid, 0) != 0)
    return false;
  // A zombie still answers kill(0): look at its state.
  auto stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat)
    return false;
  // The program name stands in parentheses and may itself hold blanks or a ")", so the last one is
  // sought. In "42 (a b) Z 1" the state is two characters after it. A line of another shape counts
  // as alive.
  const auto close = stat->rfind(')');
  return close == std::string::npos || close + 2 >= stat->size() || (*stat)[close + 2] != 'Z';
}

}  // namespace sorabel::speech::testing
