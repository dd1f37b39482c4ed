/*
 * Judges an upload in two steps: acceptedMime reduces the claimed Content-Type to a canonical name
 * that the kind allows, and magicMatches compares the file's first bytes with that name.
 * fileExtensions and magicMatches know canonical names only, so an alias finds nothing there. The
 * bytes after the opening ones are not examined.
 */
#include "server/account/media_types.h"

#include <array>
#include <utility>

namespace sorabel::server {
namespace {

constexpr std::array<std::string_view, 4> kImages = {"image/png", "image/jpeg", "image/gif",
                                                     "image/webp"};
constexpr std::array<std::string_view, 2> kVideos = {"video/mp4", "video/webm"};
constexpr std::array<std::string_view, 3> kSounds = {"audio/mpeg", "audio/wav", "audio/ogg"};

// No canonical name is itself an alias, so one pass is enough and the order of rows does not
// matter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kAliases = {{
    {"image/jpg", "image/jpeg"},
    {"image/pjpeg", "image/jpeg"},
    {"audio/mp3", "audio/mpeg"},
    {"audio/x-wav", "audio/wav"},
    {"audio/wave", "audio/wav"},
    {"audio/vnd.wave", "audio/wav"},
}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view v) {
  for (auto item : list) {
    if (item == v)
      return true;
  }
  return false;
}

// substr stops at the end of s, so a shorter s simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// An MPEG audio frame header: 11 sync bits, a valid version, layer and bitrate.
bool mpegFrame(std::string_view b) {
  if (b.size() < 3)
    return false;
  // char may be signed, and then the byte 0xff would compare as -1.
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (u(0) != 0xff || (u(1) & 0xe0) != 0xe0)
    return false;
  // The values refused are reserved or invalid bit patterns. The bytes FF FB 90 pass: version bits
  // 3, layer bits 1, bitrate bits 9.
  bool versionOk = ((u(1) >> 3) & 3) != 1;
  bool layerOk = ((u(1) >> 1) & 3) != 0;
  bool bitrateOk = (u(2) >> 4) != 0xf;
  return versionOk && layerOk && bitrateOk;
}

}  // namespace

bool isUploadKind(std::string_view kind) {
  return kind == "icon" || kind == "bg" || kind == "sound";
}

std::string_view settingsKeyOf(std::string_view kind) {
  if (kind == "icon")
    return "customIcon";
  if (kind == "bg")
    return "customBg";
  if (kind == "sound")
    return "customSound";
  return {};
}

std::optional<std::string> acceptedMime(std::string_view kind, std::string_view contentType) {
  // Without a ";" find gives npos and substr keeps the whole value. " Audio/X-WAV ; q=1" becomes
  // "audio/x-wav" here and "audio/wav" through the aliases.
  std::string_view base = contentType.substr(0, contentType.find(';'));
  while (!base.empty() && (base.back() == ' ' || base.back() == '\t'))
    base.remove_suffix(1);
  while (!base.empty() && (base.front() == ' ' || base.front() == '\t'))
    base.remove_prefix(1);
  std::string mime(base);
  for (char& c : mime) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  for (auto [alias, canonical] : kAliases) {
    if (mime == alias)
      mime = canonical;
  }
  // An icon may also be a video, a background may not. An unknown kind matches no branch and is
  // refused.
  bool ok = (kind == "icon" && (contains(kImages, mime) || contains(kVideos, mime))) ||
            (kind == "bg" && contains(kImages, mime)) ||
            (kind == "sound" && contains(kSounds, mime));
  if (!ok)
    return std::nullopt;
  return mime;
}

std::vector<std::string_view> fileExtensions(std::string_view mime) {
  // One row for each type in the three lists above; a type added there needs a row here and a
  // branch in magicMatches.
  static const std::array<std::pair<std::string_view, std::vector<std::string_view>>, 9> kTable = {{
      {"image/png", {".png"}},
      {"image/jpeg", {".jpg", ".jpeg"}},
      {"image/gif", {".gif"}},
      {"image/webp", {".webp"}},
      {"video/mp4", {".mp4"}},
      {"video/webm", {".webm"}},
      {"audio/mpeg", {".mp3"}},
      {"audio/wav", {".wav"}},
      {"audio/ogg", {".ogg", ".oga"}},
  }};
  for (const auto& [type, extensions] : kTable) {
    if (type == mime)
      return extensions;
  }
  return {};
}

bool magicMatches(std::string_view mime, std::string_view b) {
  if (mime == "image/png")
    return startsWith(b, "\x89PNG\r\n\x1a\n");
  if (mime == "image/jpeg")
    return startsWith(b, "\xff\xd8\xff");
  if (mime == "image/gif")
    return startsWith(b, "GIF87a") || startsWith(b, "GIF89a");
  // WebP and WAV share the RIFF opening, so bytes 8 to 11 tell them apart. The size test also
  // keeps substr from throwing on a file shorter than 8 bytes.
  if (mime == "image/webp")
    return b.size() >= 12 && startsWith(b, "RIFF") && b.substr(8, 4) == "WEBP";
  if (mime == "audio/wav")
    return b.size() >= 12 && startsWith(b, "RIFF") && b.substr(8, 4) == "WAVE";
  if (mime == "video/mp4")
    return b.size() >= 12 && b.substr(4, 4) == "ftyp";
  if (mime == "video/webm")
    return startsWith(b, "\x1a\x45\xdf\xa3");
  if (mime == "audio/ogg")
    return startsWith(b, "OggS");
  if (mime == "audio/mpeg")
    return startsWith(b, "ID3") || mpegFrame(b);
  return false;
}

}  // namespace sorabel::server
