/*
 * Chooses the base folder from the environment, derives the profile paths from it and prepares the
 * application folder on disk.
 */
#include "platform/data_folder.h"

#include <string_view>
#include <system_error>

#include "base/unicode.h"

namespace sorabel::platform {

namespace {

// Returns the lookup's own pointer, not a copy; unset, empty and invalid values all become
// nullptr.
const char* usable(const EnvironmentLookup& env, const char* name) {
  const char* value = env(name);
  if (value == nullptr || *value == '\0' || !unicode::isValid(value))
    return nullptr;
  return value;
}

}  // namespace

std::filesystem::path dataBase(const EnvironmentLookup& env) {
  if (const char* appData = usable(env, "APPDATA"))
    return appData;
  if (const char* home = usable(env, "HOME"))
    return home;
  return ".";
}

std::filesystem::path appFolder(const std::filesystem::path& base) {
  return base / "Sorabel";
}

std::filesystem::path webViewDataFolder(const std::filesystem::path& base) {
  return appFolder(base) / "WebView2";
}

void prepareAppFolder(const std::filesystem::path& base) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path folder = appFolder(base);
  fs::create_directories(folder, ignored);
  // Also narrows a folder that already existed, whose mode create_directories leaves alone; the
  // error_code overloads keep failures from throwing.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
}

}  // namespace sorabel::platform
