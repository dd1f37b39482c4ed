#include "server/account/picture_size.h"

namespace sorabel::server {
namespace {

std::uint32_t byteAt(std::string_view b, std::size_t i) {
  return static_cast<unsigned char>(b[i]);
}

std::uint32_t bigEndian16(std::string_view b, std::size_t i) {
  return byteAt(b, i) << 8 | byteAt(b, i + 1);
}

std::uint32_t bigEndian32(std::string_view b, std::size_t i) {
  return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2);
}

std::uint32_t littleEndian(std::string_view b, std::size_t i, int bytes) {
  std::uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k)
    v = v << 8 | byteAt(b, i + static_cast<std::size_t>(k));
  return v;
}

std::optional<PictureSize> nonEmpty(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0)
    return std::nullopt;
  return PictureSize{width, height};
}

// The signature, then the first chunk, which must be a 13-byte IHDR.
std::optional<PictureSize> pngSize(std::string_view b) {
  if (b.size() < 24 || b.substr(0, 8) != "\x89PNG\r\n\x1a\n" || bigEndian32(b, 8) != 13 ||
      b.substr(12, 4) != "IHDR")
    return std::nullopt;
  // PNG caps each side at 2^31 - 1.
  const std::uint32_t width = bigEndian32(b, 16);
  const std::uint32_t height = bigEndian32(b, 20);
  if (width > 0x7fffffff || height > 0x7fffffff)
    return std::nullopt;
  return nonEmpty(width, height);
}

bool isStartOfFrame(std::uint32_t marker) {
  // C0–CF, except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// The segments after SOI, up to the first frame header; the scan (SOS) before any frame
// header, or a segment that runs past the end, is malformed.
std::optional<PictureSize> jpegSize(std::string_view b) {
  if (b.size() < 4 || byteAt(b, 0) != 0xff || byteAt(b, 1) != 0xd8)
    return std::nullopt;
  std::size_t at = 2;
  while (at + 1 < b.size()) {
    if (byteAt(b, at) != 0xff)
      return std::nullopt;
    const std::uint32_t marker = byteAt(b, at + 1);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xd9 || marker == 0xda || at + 4 > b.size())
      return std::nullopt;
    const std::uint32_t length = bigEndian16(b, at + 2);
    if (length < 2)
      return std::nullopt;
    if (isStartOfFrame(marker)) {
      // length, precision, height, width
      if (length < 7 || at + 9 > b.size())
        return std::nullopt;
      return nonEmpty(bigEndian16(b, at + 7), bigEndian16(b, at + 5));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// RIFF, the size, WEBP, then the first chunk: a lossy (VP8), lossless (VP8L) or extended
// (VP8X) header.
std::optional<PictureSize> webpSize(std::string_view b) {
  if (b.size() < 16 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP")
    return std::nullopt;
  const std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8 ") {
    // frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height
    if (b.size() < 30 || b.substr(23, 3) != "\x9d\x01\x2a")
      return std::nullopt;
    return nonEmpty(littleEndian(b, 26, 2) & 0x3fff, littleEndian(b, 28, 2) & 0x3fff);
  }
  if (chunk == "VP8L") {
    if (b.size() < 25 || byteAt(b, 20) != 0x2f)
      return std::nullopt;
    const std::uint32_t bits = littleEndian(b, 21, 4);
    return PictureSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (chunk == "VP8X" && b.size() >= 30)  // flags (4 bytes), then width and height less one
    return PictureSize{littleEndian(b, 24, 3) + 1, littleEndian(b, 27, 3) + 1};
  return std::nullopt;
}

}  // namespace

std::optional<PictureSize> pictureSize(std::string_view mime, std::string_view bytes) {
  if (mime == "image/png")
    return pngSize(bytes);
  if (mime == "image/jpeg")
    return jpegSize(bytes);
  if (mime == "image/webp")
    return webpSize(bytes);
  return std::nullopt;
}

}  // namespace sorabel::server
