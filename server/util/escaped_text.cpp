#include "server/util/escaped_text.h"

#include <cstdio>

namespace sorabel::server {

std::string escapedText(std::string_view s, std::string_view newline) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == '\n' && !newline.empty()) {
      out += newline;
    } else if (c < 0x20 || c == 0x7f || c == '\\') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace sorabel::server
