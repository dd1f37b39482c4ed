/*
 * Checks how a suggested name becomes a single file name, which folder a download goes to, and how
 * the outcome is written as a script call. The functions are called directly with fixed values, so
 * no download takes place.
 */
#include "platform/download_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sorabel::platform {
namespace {

TEST(DownloadReport, FileNameStaysOneFileInTheFolder) {
  // Separators and control characters each become one underscore, while dots inside a longer name
  // stay. The explicit length 6 keeps the NUL and what follows it in that case; a plain literal
  // would end at "b".
  const struct {
    std::string suggested, expected;
  } cases[] = {
      {"riwayat-sawer-sorabel.csv", "riwayat-sawer-sorabel.csv"},
      {"Look Hantu.sorabel", "Look Hantu.sorabel"},
      {"../../.bashrc", ".._.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {std::string("a\nb\0c\x7f", 6), "a_b_c_"},
      {"Léa ✨.sorabel", "Léa ✨.sorabel"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(downloadFileName(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadReport, FolderIsTheDownloadFolderWhenItExistsElseHome) {
  const auto existing = std::filesystem::temp_directory_path();
  const std::string existingText = existing.string();
  EXPECT_EQ(downloadFolder(existingText.c_str(), "/home/dewi"), existing);
  EXPECT_EQ(downloadFolder("/no/such/folder/for/sorabel", "/home/dewi"), "/home/dewi");
  EXPECT_EQ(downloadFolder(nullptr, "/home/dewi"), "/home/dewi");
  EXPECT_EQ(downloadFolder("", "/home/dewi"), "/home/dewi");
  // An empty home counts as no home, so both forms end at the current folder.
  EXPECT_EQ(downloadFolder(nullptr, ""), ".");
  EXPECT_EQ(downloadFolder(nullptr, nullptr), ".");
}

TEST(DownloadReport, ScriptCarriesFileAndFolderAsJsonText) {
  EXPECT_EQ(
      downloadReportScript(true, "riwayat-sawer-sorabel.csv", "/home/dewi/Unduhan"),
      R"(SR.onDownload({"file":"riwayat-sawer-sorabel.csv","folder":"/home/dewi/Unduhan","ok":true}))");
  // A folder name is the user's own: quotes, backslashes and line breaks stay inside the string.
  EXPECT_EQ(downloadReportScript(false, "a\"b.sorabel", "/home/x\\y\n"),
            R"(SR.onDownload({"file":"a\"b.sorabel","folder":"/home/x\\y\n","ok":false}))");
}

}  // namespace
}  // namespace sorabel::platform
