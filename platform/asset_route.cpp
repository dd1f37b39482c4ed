/*
 * Cuts a request address down to its path and matches that path to an asset; the returned view
 * points into the caller's text, so that text must outlive it.
 */
#include "platform/asset_route.h"

namespace sorabel::platform {

std::string_view requestPath(std::string_view uri) {
  if (auto colon = uri.find(':'); colon != std::string_view::npos)
    uri.remove_prefix(colon + 1);
  if (uri.starts_with("//")) {
    uri.remove_prefix(2);
    const auto authorityEnd = uri.find_first_of("/?#");
    uri.remove_prefix(authorityEnd == std::string_view::npos ? uri.size() : authorityEnd);
  }
  uri = uri.substr(0, uri.find_first_of("?#"));
  return uri.empty() ? std::string_view("/") : uri;
}

AssetRoute routeAsset(std::string_view path) {
  if (path == "/logo.png")
    return {Asset::Logo, "image/png"};
  if (path == "/chime.wav")
    return {Asset::Chime, "audio/wav"};
  return {Asset::ControlPanel, "text/html; charset=utf-8"};
}

}  // namespace sorabel::platform
