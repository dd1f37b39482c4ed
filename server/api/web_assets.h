// The page files compiled into the binary: every file under server/web/ by its path relative
// to that folder ("overlay/index.html"), and the default alert sound as "overlay/chime.wav".
#pragma once

#include <optional>
#include <string_view>

namespace sorabel::server {

std::optional<std::string_view> webAsset(std::string_view relativePath);

}  // namespace sorabel::server
