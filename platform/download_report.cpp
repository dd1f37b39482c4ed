/*
 * Picks the download folder, cleans the suggested file name and builds the script that reports the
 * result.
 */
#include "platform/download_report.h"

#include <boost/json/object.hpp>
#include <system_error>

#include "base/json.h"

namespace sorabel::platform {

std::filesystem::path downloadFolder(const char* userDownloadFolder, const char* homeFolder) {
  std::error_code ec;
  // With an error_code, an unreadable path counts as "not a directory" instead of throwing.
  if (userDownloadFolder && *userDownloadFolder &&
      std::filesystem::is_directory(userDownloadFolder, ec))
    return userDownloadFolder;
  if (homeFolder && *homeFolder)
    return homeFolder;
  return ".";
}

std::string downloadFileName(std::string_view suggested) {
  std::string name(suggested);
  for (char& c : name) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
    // replaced too. "a/b" becomes "a_b".
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '_';
  }
  if (name.empty() || name == "." || name == "..")
    return "download";
  return name;
}

std::string downloadReportScript(bool saved, std::string_view file, std::string_view folder) {
  boost::json::object report;
  report["ok"] = saved;
  report["file"] = file;
  report["folder"] = folder;
  return "SR.onDownload(" + json::write(report) + ")";
}

}  // namespace sorabel::platform
