// Where the web view keeps its profile (cookies, local storage, caches): <base>/Sorabel/WebView2.
// Pure choice plus one best-effort preparation step; main thread at start-up.
#pragma once

#include <filesystem>
#include <functional>

namespace sorabel::platform {

// Reads one environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// APPDATA when it is set to non-empty valid UTF-8, else HOME under the same rule, else ".".
// An empty value counts as unset: it would put the profile at the file-system root.
std::filesystem::path dataBase(const EnvironmentLookup& env);

// <base>/Sorabel: the application folder.
std::filesystem::path appFolder(const std::filesystem::path& base);
// <base>/Sorabel/WebView2: the web view's data folder, which the web view creates itself.
std::filesystem::path webViewDataFolder(const std::filesystem::path& base);

// Creates <base>/Sorabel with any missing parents and makes it owner-only (0700), since the
// profile holds the account token and the stream key. Failures are ignored: the web view then
// tries to create its data folder itself.
void prepareAppFolder(const std::filesystem::path& base);

}  // namespace sorabel::platform
