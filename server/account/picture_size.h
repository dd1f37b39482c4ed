// The pixel size a picture declares in its header (PNG's IHDR, JPEG's frame header, WebP's
// VP8/VP8L/VP8X header), read without decoding the picture. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorabel::server {

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size `bytes` declare as a picture of the canonical MIME type `mime` ("image/png",
// "image/jpeg" or "image/webp"); nullopt when the header is missing, cut short, malformed,
// declares no pixels, or the type is another.
std::optional<PictureSize> pictureSize(std::string_view mime, std::string_view bytes);

}  // namespace sorabel::server
