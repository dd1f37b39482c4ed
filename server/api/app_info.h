// The app-info record that app.php answers: contacts, the announcement pop-up, the newest
// version, blocked versions and the WhatsApp number, read from the --config file.
#pragma once

#include <array>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sorabel::server {

struct AppInfo {
  boost::json::object config;  // the file's object, as read
};

// Reads a config file: a JSON object whose members are those documented in --help. nullopt
// with `error` set when the file cannot be read or is not such an object.
std::optional<AppInfo> loadAppInfo(const std::string& path, std::string& error);

// What app.php answers. Only whether an update is offered and whether the version is blocked
// depend on the request: the four possible texts are written once, and a request picks one.
class AppInfoAnswers {
 public:
  AppInfoAnswers() : AppInfoAnswers(AppInfo{}) {}
  explicit AppInfoAnswers(const AppInfo& info);

  // The JSON text for the app version `version` ("" when the app did not say).
  const std::string& forVersion(std::string_view version) const;

 private:
  static std::size_t index(bool update, bool blocked) {
    return (update ? 2 : 0) + (blocked ? 1 : 0);
  }
  std::string newest() const;
  bool offersUpdate(std::string_view version) const;
  bool blocks(std::string_view version) const;
  boost::json::object answerFor(bool update, bool blocked) const;

  AppInfo info_;
  std::array<std::string, 4> texts_;
};

// Compares dotted version numbers numerically ("2.10.0" > "2.9.1"); a missing part counts 0
// and a part that is not a number counts 0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace sorabel::server
