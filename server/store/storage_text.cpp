/*
 * Builds the copy byte by byte; each NUL grows to three bytes, so "a\0b" becomes five.
 */
#include "server/store/storage_text.h"

namespace sorabel::server {

std::string withoutNul(std::string_view v) {
  std::string out;
  out.reserve(v.size() + 8);
  for (char c : v) {
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

}  // namespace sorabel::server
