/*
 * Loads the app's release information from a JSON file and answers, for a given app version,
 * whether an update is offered and whether that version is blocked. loadAppInfo reads the file,
 * and AppInfoAnswers writes the four possible answers, one for each pair of the two flags, when it
 * is built. A request then only works out its flags and picks a text. A change to the file
 * therefore shows only after it is loaded again and a new AppInfoAnswers is built.
 */
#include "server/api/app_info.h"

#include <fstream>
#include <sstream>

#include "base/json.h"
#include "base/product.h"

namespace sorabel::server {
namespace {

// The view points into the object, which must outlive it; a missing or non-text member reads as
// empty.
std::string_view textOf(const boost::json::object& o, std::string_view key) {
  auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string_view(v->get_string()) : std::string_view();
}

// Takes the number before the next dot off the front of s: "12.5" gives 12 and leaves "5". A part
// with any other character counts as 0, so "3b.1" gives 0 and leaves "1".
std::uint64_t nextPart(std::string_view& s) {
  std::uint64_t n = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] != '.'; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      n = 0;
      while (i < s.size() && s[i] != '.')
        ++i;
      break;
    }
    n = n * 10 + static_cast<std::uint64_t>(s[i] - '0');
  }
  s.remove_prefix(i < s.size() ? i + 1 : i);
  return n;
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  while (!a.empty() || !b.empty()) {
    // A side that has run out yields 0, so "1.2" equals "1.2.0"; parts compare as numbers, so
    // "1.10" is above "1.9".
    auto x = nextPart(a), y = nextPart(b);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

std::optional<AppInfo> loadAppInfo(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  auto v = json::parse(ss.str());
  if (!v || !v->is_object()) {
    error = path + " is not a JSON object";
    return std::nullopt;
  }
  return AppInfo{v->get_object()};
}

// info_ must be set first, as answerFor reads it.
AppInfoAnswers::AppInfoAnswers(const AppInfo& info) : info_(info) {
  for (bool update : {false, true}) {
    for (bool blocked : {false, true})
      texts_[index(update, blocked)] = json::write(answerFor(update, blocked));
  }
}

std::string AppInfoAnswers::newest() const {
  std::string newest(textOf(info_.config, "versiTerbaru"));
  return newest.empty() ? std::string(kVersion) : newest;
}

bool AppInfoAnswers::offersUpdate(std::string_view version) const {
  // A caller that names no version is offered no update.
  return !version.empty() && compareVersions(version, newest()) < 0;
}

bool AppInfoAnswers::blocks(std::string_view version) const {
  const auto& c = info_.config;
  if (auto* list = c.if_contains("blockedVersions"); list && list->is_array()) {
    for (const auto& v : list->get_array()) {
      // Listed versions match as exact text: "1.2" in the list does not block "1.2.0".
      if (v.is_string() && v.get_string() == version)
        return true;
    }
  }
  std::string_view below = textOf(c, "minVersion");
  // Here an empty version counts as 0, so a minVersion of "1.0" blocks it.
  return !below.empty() && compareVersions(version, below) < 0;
}

// The reference points into texts_ and is valid only as long as this object.
const std::string& AppInfoAnswers::forVersion(std::string_view version) const {
  return texts_[index(offersUpdate(version), blocks(version))];
}

boost::json::object AppInfoAnswers::answerFor(bool update, bool blocked) const {
  const auto& c = info_.config;
  boost::json::object out;
  out["ok"] = true;
  out["versiTerbaru"] = newest();
  out["update"] = update;
  out["linkUnduh"] = textOf(c, "linkUnduh");
  out["blocked"] = blocked;
  out["pesanBlokir"] = textOf(c, "pesanBlokir");
  out["whatsapp"] = textOf(c, "whatsapp");
  // The sidebar's credit line and its two links; the panel hides what is left empty.
  for (const char* key : {"kredit", "linkSosial", "linkDukung"})
    out[key] = textOf(c, key);
  auto* kontak = c.if_contains("kontak");
  out["kontak"] = kontak && kontak->is_array() ? *kontak : boost::json::array();
  auto* popup = c.if_contains("popup");
  out["popup"] = popup && popup->is_object() ? *popup : boost::json::object{{"aktif", false}};
  return out;
}

}  // namespace sorabel::server
