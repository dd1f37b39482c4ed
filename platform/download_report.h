// Where the control panel's downloads (a template export, the history as CSV) are saved, and
// what the page is told once a download has ended: the file and its folder, or that saving
// failed. The page itself cannot know: the web view saves the file.
//
// Pure functions; no GTK. Used on the main thread by the web view host.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sorabel::platform {

// The folder a download goes to: the user's download folder (XDG) when it is set and exists,
// else the home folder, else the working directory. Either argument may be null or empty.
std::filesystem::path downloadFolder(const char* userDownloadFolder, const char* homeFolder);

// The name a download is saved under: the page's suggestion as one plain file name. A "/"
// or a control character becomes "_", so a name can never reach another folder; an empty
// name, "." or ".." becomes "download".
std::string downloadFileName(std::string_view suggested);

// The host event for a finished download: SR.onDownload({"file":…,"folder":…,"ok":…}), the
// texts as the compact JSON writer writes them.
std::string downloadReportScript(bool saved, std::string_view file, std::string_view folder);

}  // namespace sorabel::platform
