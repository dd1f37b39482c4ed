// The URL handler gets the address as its one argument, no shell in between, and is neither
// waited for nor left as a zombie.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/rendering_choice.h"
#include "platform/xdg_url_opener.h"

namespace sorabel::platform {
namespace {

namespace fs = std::filesystem;

class OpenerTest : public ::testing::Test {
 protected:
  OpenerTest() {
    char pattern[] = "/tmp/sorabel-opener-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The stand-in handler records its arguments, then blocks until the test releases it.
    std::ofstream script(dir_ / "xdg-open");
    script << "#!/bin/sh\n"
              "printf '%s\\n' \"$#\" > \"$SORABEL_TEST_DIR/args.tmp\"\n"
              "for a in \"$@\"; do printf '[%s]' \"$a\" >> \"$SORABEL_TEST_DIR/args.tmp\"; done\n"
              "printf '%s %s' \"${GDK_GL-unset}\" \"${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset}\""
              " > \"$SORABEL_TEST_DIR/env\"\n"
              "mv \"$SORABEL_TEST_DIR/args.tmp\" \"$SORABEL_TEST_DIR/args\"\n"
              "read line < \"$SORABEL_TEST_DIR/release\"\n"
              "touch \"$SORABEL_TEST_DIR/done\"\n";
    script.close();
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    mkfifo((dir_ / "release").c_str(), 0600);
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    setenv("SORABEL_TEST_DIR", dir_.c_str(), 1);
  }
  ~OpenerTest() override {
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(dir_);
  }

  // Waits for a file the handler writes (bounded, so a fault fails instead of hanging).
  bool waitFor(const fs::path& file) {
    for (int i = 0; i < 2000 && !fs::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return fs::exists(file);
  }

  // Lets the waiting handler end, and waits until it has.
  void releaseHandler() {
    const int release = ::open((dir_ / "release").c_str(), O_WRONLY);
    ASSERT_GE(release, 0);
    ASSERT_EQ(write(release, "go\n", 3), 3);
    close(release);
    EXPECT_TRUE(waitFor(dir_ / "done"));
  }

  fs::path dir_;
  std::string oldPath_;
};

TEST_F(OpenerTest, HandsTheAddressOverAsOneArgumentWithoutWaiting) {
  const std::string url = "https://example.com/a b;touch \"$SORABEL_TEST_DIR/pwned\"&x='1'`id`";
  XdgUrlOpener().open(url);

  // open() has returned while the handler still runs, and it left no child of ours behind.
  ASSERT_TRUE(waitFor(dir_ / "args"));
  EXPECT_FALSE(fs::exists(dir_ / "done"));
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  std::ifstream in(dir_ / "args");
  const std::string args{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(args, "1\n[" + url + "]");

  releaseHandler();
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

// The app draws its own window on the CPU where GL is software; a browser it starts for the
// user chooses for itself. A value the user set is theirs and passes on.
TEST_F(OpenerTest, TheAppsRenderingChoicesStayOutOfTheHandler) {
  unsetenv("GDK_GL");
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0", 1);
  prepareRenderingEnvironment(Compositing::Cpu);
  ASSERT_STREQ(std::getenv("GDK_GL"), "disable");
  XdgUrlOpener().open("https://example.com/");
  ASSERT_TRUE(waitFor(dir_ / "args"));
  std::ifstream in(dir_ / "env");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "unset 0");
  releaseHandler();
}

TEST_F(OpenerTest, AMissingHandlerOrAnAddressWithNulIsIgnored) {
  XdgUrlOpener("sorabel-no-such-handler").open("https://example.com/");
  XdgUrlOpener().open(std::string("https://example.com/\0-x", 23));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

}  // namespace
}  // namespace sorabel::platform
