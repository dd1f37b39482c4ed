// The app-info record that app.php answers: contacts, the announcement pop-up, the newest
// version, blocked versions and the WhatsApp number, read from the --config file.
#pragma once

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

// The answer of app.php for the app version `version`.
boost::json::object appInfoFor(const AppInfo& info, std::string_view version);

// Compares dotted version numbers numerically ("2.10.0" > "2.9.1"); a missing part counts 0
// and a part that is not a number counts 0.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace sorabel::server
