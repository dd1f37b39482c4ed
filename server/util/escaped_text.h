// Text from users or from the network, made safe to print to a terminal or a log: control
// characters (and the backslash that introduces the escapes) are written as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace sorabel::server {

// `newline`, when given, stands for each line feed instead of its escape (to keep a report's
// lines readable, indented).
std::string escapedText(std::string_view s, std::string_view newline = {});

}  // namespace sorabel::server
