// Windows command-line quoting: the inverse of the splitting that CommandLineToArgvW and the
// C runtime apply, so a child receives every argument exactly, quotes and line breaks included.
// Pure functions, any thread. Used by the Windows build of the child-process class; kept here,
// free of platform headers, so the rules are tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorabel::speech {

// One argument as it must appear on a Windows command line. Arguments without spaces, tabs,
// line breaks or double quotes (and not empty) are left as they are; others are wrapped in
// double quotes, with backslashes doubled where they precede a quote or the closing quote.
std::string quoteWindowsArgument(std::string_view arg);

// The whole command line: every argument quoted as above, joined by single spaces.
std::string windowsCommandLine(const std::vector<std::string>& args);

}  // namespace sorabel::speech
