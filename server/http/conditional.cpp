#include "server/http/conditional.h"

namespace sorabel::server {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t';
}

// The opaque part of an entity tag (the quotes included) at the front of `s`, which moves past
// it; "" when `s` does not start with an entity tag. etagc: %x21 / %x23-7E / obs-text.
std::string_view takeTag(std::string_view& s) {
  if (s.substr(0, 2) == "W/")
    s.remove_prefix(2);
  if (s.empty() || s.front() != '"')
    return {};
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      std::string_view tag = s.substr(0, i + 1);
      s.remove_prefix(i + 1);
      return tag;
    }
    if (c < 0x21 || c == 0x7f)
      return {};
  }
  return {};
}

}  // namespace

bool noneMatchHolds(std::string_view ifNoneMatch, std::string_view entityTag) {
  std::string_view ours = entityTag;
  if (ours.substr(0, 2) == "W/")
    ours.remove_prefix(2);
  std::string_view s = ifNoneMatch;
  auto skipSpace = [&s] {
    while (!s.empty() && isSpace(s.front()))
      s.remove_prefix(1);
  };
  skipSpace();
  if (s == "*")
    return true;
  // #entity-tag: elements separated by commas and optional white space; empty elements are
  // allowed and skipped.
  bool found = false;
  bool any = false;
  for (;;) {
    skipSpace();
    if (s.empty())
      break;
    if (s.front() == ',') {
      s.remove_prefix(1);
      continue;
    }
    std::string_view tag = takeTag(s);
    if (tag.empty())
      return false;
    any = true;
    found = found || tag == ours;
    skipSpace();
    if (!s.empty() && s.front() != ',')
      return false;
  }
  return any && found;
}

}  // namespace sorabel::server
