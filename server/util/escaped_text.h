// Text from users or from the network, made safe to print to a terminal or a log, judged by
// code point: C0 controls, DEL and the backslash that introduces the escapes are written as
// \xNN; C1 controls (U+0080–U+009F, CSI among them) and the bidirectional overrides and
// isolates (U+202A–U+202E, U+2066–U+2069) as \uNNNN; a byte that is not part of well-formed
// UTF-8 as \xNN. Every other character, "—" and "é" included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace sorabel::server {

// `newline`, when given, stands for each line feed instead of its escape (to keep a report's
// lines readable, indented).
std::string escapedText(std::string_view s, std::string_view newline = {});

}  // namespace sorabel::server
