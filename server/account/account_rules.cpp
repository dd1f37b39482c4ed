/*
 * Checks account input without keeping any state. An empty result means opposite things here:
 * normaliseEmail uses it to reject an address, nameProblem to accept a name.
 */
#include "server/account/account_rules.h"

#include "base/unicode.h"

namespace sorabel::server {

bool passwordStrongEnough(std::string_view p) {
  bool up = false, low = false, num = false;
  for (char c : p) {
    up |= c >= 'A' && c <= 'Z';
    low |= c >= 'a' && c <= 'z';
    num |= c >= '0' && c <= '9';
  }
  // Length counts Unicode scalars and the classes count ASCII letters and digits, so "Aa1ééééé"
  // passes with 8 scalars in 13 bytes.
  return unicode::scalarCount(p) >= 8 && up && low && num;
}

std::string normaliseEmail(std::string_view raw) {
  std::string_view e = unicode::trim(raw);
  if (e.empty() || e.size() > kMaxEmailBytes || !unicode::isValid(e))
    return "";
  auto at = e.find('@');
  if (at == std::string_view::npos || at == 0 || e.find('@', at + 1) != std::string_view::npos) {
    return "";
  }
  std::string_view domain = e.substr(at + 1);
  auto dot = domain.find('.');
  // A dot was found by the time back() runs, so the domain is not empty there.
  if (dot == std::string_view::npos || dot == 0 || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos) {
    return "";
  }
  for (unsigned char c : e) {
    if (c <= 0x20 || c == 0x7f)
      return "";
  }
  return unicode::toLower(e);
}

std::string nameProblem(std::string_view name) {
  if (name.empty())
    return "Nama wajib diisi";
  if (unicode::scalarCount(name) > kMaxNameScalars)
    return "Nama maksimal 60 karakter";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f)
      return "Nama berisi karakter yang tidak boleh";
  }
  return "";
}

}  // namespace sorabel::server
