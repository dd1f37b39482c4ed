#include "server/util/escaped_text.h"

#include <cstdint>
#include <cstdio>

namespace sorabel::server {
namespace {

// The code point of the well-formed UTF-8 sequence at the front of `s` and its length; length 0
// when the front byte starts no well-formed sequence (a stray continuation byte, an overlong
// form, a surrogate, past U+10FFFF, cut short).
struct Decoded {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;
};

Decoded decodeFront(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t cp = 0;
  std::uint32_t least = 0;
  if (lead < 0x80)
    return {lead, 1};
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, cp = lead & 0x1f, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, cp = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (s.size() < length)
    return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80)
      return {};
    cp = cp << 6 | (byte(i) & 0x3f);
  }
  if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return {};
  return {cp, length};
}

// Code points a terminal acts on instead of showing: C0 and C1 controls, DEL, the escapes'
// own backslash, and the bidirectional embeddings, overrides and isolates that reorder what
// follows them on the line.
bool mustEscape(std::uint32_t cp) {
  return cp < 0x20 || cp == '\\' || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string escapedText(std::string_view s, std::string_view newline) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const Decoded d = decodeFront(s);
    char buf[16];
    if (d.length == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s.front()));
      out += buf;
      s.remove_prefix(1);
      continue;
    }
    if (d.codePoint == '\n' && !newline.empty()) {
      out += newline;
    } else if (!mustEscape(d.codePoint)) {
      out += s.substr(0, d.length);
    } else if (d.codePoint < 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(d.codePoint));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(d.codePoint));
      out += buf;
    }
    s.remove_prefix(d.length);
  }
  return out;
}

}  // namespace sorabel::server
