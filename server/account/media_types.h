// What may be uploaded: per kind, the MIME types allowed, and the check that a file's first
// bytes match the type it claims. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorabel::server {

inline constexpr std::size_t kMaxUploadBytes = 8 * 1024 * 1024;

// True for "icon", "bg" and "sound".
bool isUploadKind(std::string_view kind);
// The settings key that announces a kind's file ("customIcon", "customBg", "customSound").
std::string_view settingsKeyOf(std::string_view kind);

// The canonical MIME type for a Content-Type header value when `kind` accepts it (parameters
// dropped, case ignored, common aliases such as audio/x-wav mapped), else nullopt.
std::optional<std::string> acceptedMime(std::string_view kind, std::string_view contentType);

// The file name extensions (".jpg", ".jpeg", …, lower case, the usual one first) of the
// canonical MIME type `mime`; empty for a type that is not accepted.
std::vector<std::string_view> fileExtensions(std::string_view mime);

// Whether `bytes` begin as a file of the canonical MIME type `mime` does.
bool magicMatches(std::string_view mime, std::string_view bytes);

}  // namespace sorabel::server
