// Root on the system service's data folder: the process takes on the folder's owner before it
// creates anything there. Each case runs in a child process, since the switch cannot be undone.
#include "server/data_owner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using sorabel::server::becomeDataFolderOwner;

constexpr uid_t kNobody = 65534;

// The exit status of `body` run in a child process.
int inChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

uid_t fileOwner(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

class DataOwner : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root";
    dir_ = fs::temp_directory_path() / ("sorabel-owner-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty())
      fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(DataOwner, RootTakesOnTheFoldersOwnerBeforeCreatingFiles) {
  ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
  const std::string file = (dir_ / "sorabel.db").string();
  int status = inChild([&] {
    std::string error;
    if (!becomeDataFolderOwner(dir_.string(), error))
      return 1;
    if (::geteuid() != kNobody || ::getegid() != kNobody)
      return 2;
    if (::setuid(0) == 0)  // no way back to root
      return 3;
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (!f)
      return 4;
    std::fclose(f);
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fileOwner(file), kNobody);
}

TEST_F(DataOwner, RootsOwnFolderAndAMissingOneChangeNothing) {
  for (const fs::path& dir : {dir_, dir_ / "not-there"}) {
    int status = inChild([&] {
      std::string error;
      return becomeDataFolderOwner(dir.string(), error) && ::geteuid() == 0 ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << dir;
  }
}

}  // namespace
