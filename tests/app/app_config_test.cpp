// The base URL chosen from SORABEL_API, the initialisation script, and the profile folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/app_config.h"
#include "host/host_state.h"
#include "platform/data_folder.h"

namespace sorabel {
namespace {

TEST(ApiBase, SetAndValidIsUsedUnchangedElseTheDefault) {
  EXPECT_EQ(app::apiBaseFrom("https://acct.example/x/"), "https://acct.example/x/");
  // Empty and null differ here: an empty string is a value that was set and stays empty, while
  // null stands for no value and takes the default.
  EXPECT_EQ(app::apiBaseFrom(""), "");
  EXPECT_EQ(app::apiBaseFrom(nullptr), kDefaultApiBase);
  // The byte 0xff cannot occur in UTF-8, which makes this address invalid and not merely unusual.
  EXPECT_EQ(app::apiBaseFrom("http://h\xff/"), kDefaultApiBase);
}

TEST(InitScript, WritesBothValuesAsJsonStrings) {
  EXPECT_EQ(app::initScript("http://127.0.0.1:8080", "2.5.0"),
            R"(window.SR_ENV = { api: "http://127.0.0.1:8080", version: "2.5.0" };)");
  // A quote, a backslash and a line break cannot end the string or the script early.
  EXPECT_EQ(app::initScript("http://a\"b\\c\n</script>", "2.5.0"),
            R"(window.SR_ENV = { api: "http://a\"b\\c\n</script>", version: "2.5.0" };)");
  EXPECT_EQ(app::initScript("", "2.5.0"), R"(window.SR_ENV = { api: "", version: "2.5.0" };)");
  // The system line is a separate global, so SR_ENV keeps exactly its two fields.
  EXPECT_EQ(app::initScript("http://h", "2.5.0", "Debian \"12\" \u00b7 GNOME"),
            "window.SR_ENV = { api: \"http://h\", version: \"2.5.0\" }; "
            "window.SR_SYSTEM = \"Debian \\\"12\\\" \u00b7 GNOME\";");
}

TEST(SystemDescription, DistributionFromOsReleaseAndTheDesktop) {
  const std::string debian =
      "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n";
  EXPECT_EQ(app::systemDescription(debian, "GNOME"), "Debian GNU/Linux 12 (bookworm) \u00b7 GNOME");
  // A desktop value may be a list separated by colons; the colon is shown as a slash.
  EXPECT_EQ(app::systemDescription(debian, "ubuntu:GNOME"),
            "Debian GNU/Linux 12 (bookworm) \u00b7 ubuntu/GNOME");
  EXPECT_EQ(app::systemDescription(debian, nullptr), "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(app::systemDescription(debian, ""), "Debian GNU/Linux 12 (bookworm)");
  // The key has to match whole: PRETTY_NAME_X does not count as PRETTY_NAME, so the description
  // falls back to NAME, here without quotes.
  EXPECT_EQ(app::systemDescription("NAME=Arch\nPRETTY_NAME_X=no\n", "KDE"), "Arch \u00b7 KDE");
  // The outer single quotes go and the backslash before the inner one is dropped, while the double
  // quotes inside are kept as text.
  EXPECT_EQ(app::systemDescription("PRETTY_NAME='It\\'s \"ours\"'\n", nullptr), "It's \"ours\"");
  EXPECT_EQ(app::systemDescription("", nullptr), "Linux");
  // Neither part is valid UTF-8. Each is dropped on its own, which leaves the same "Linux" as when
  // there is no input.
  EXPECT_EQ(app::systemDescription("PRETTY_NAME=\"\xff\"\n", "\xfe"), "Linux");
}

struct FolderCase {
  std::map<std::string, std::string> env;
  std::string base;
};

TEST(DataFolder, BaseComesFromAppDataThenHomeThenHere) {
  const FolderCase cases[] = {
      {{{"APPDATA", "/a"}, {"HOME", "/h"}}, "/a"},
      {{{"HOME", "/h"}}, "/h"},
      {{}, "."},
      {{{"APPDATA", "\xff"}, {"HOME", "/h"}}, "/h"},
      {{{"APPDATA", ""}, {"HOME", "/h"}}, "/h"},
      {{{"HOME", ""}}, "."},
  };
  for (const auto& c : cases) {
    // Returns null for a name the case does not list, so absent and empty variables are separate
    // inputs. The pointer refers to text inside the case's own map, which outlives the call.
    const auto base = platform::dataBase([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(platform::webViewDataFolder(base),
              std::filesystem::path(c.base) / "Sorabel/WebView2");
  }
}

TEST(DataFolder, PrepareCreatesAnOwnerOnlyAppFolder) {
  namespace fs = std::filesystem;
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/sorabel-folder-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // Two levels that do not exist yet, so the call must create the parents as well as the app
  // folder.
  const fs::path base = fs::path(pattern) / "missing" / "parents";
  platform::prepareAppFolder(base);
  struct stat st {};
  ASSERT_EQ(stat((base / "Sorabel").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask removes the file type bits that st_mode also holds and leaves the nine permission
  // bits.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // An existing folder with looser rights is tightened; a base that cannot be made is ignored.
  fs::permissions(base / "Sorabel", fs::perms::all);
  platform::prepareAppFolder(base);
  ASSERT_EQ(stat((base / "Sorabel").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The proc file system takes no new folders, even from root. The check is that the call returns
  // without throwing.
  platform::prepareAppFolder("/proc/self/no/such/place");
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace sorabel
