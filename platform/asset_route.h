// Which embedded asset answers a request to the private scheme. Pure functions: no I/O, no
// GTK, safe on any thread.
#pragma once

#include <string_view>

namespace sorabel::platform {

enum class Asset { ControlPanel, Logo, Chime, WindowIcon };

struct AssetRoute {
  Asset asset;
  std::string_view contentType;
};

// The path of a private-scheme address: what follows the origin ("sorabel://localhost") up to
// the first "?" or "#"; an empty path is "/". An address without "//" is taken from just after
// its scheme.
std::string_view requestPath(std::string_view uri);

// "/logo.png" is the logo and "/chime.wav" the alert sound, compared byte for byte; every
// other path (the root, a missing file) is the control panel. The method, query and headers
// of the request never matter.
AssetRoute routeAsset(std::string_view path);

}  // namespace sorabel::platform
