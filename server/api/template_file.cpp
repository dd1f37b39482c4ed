/*
 * Vets a template file step by step and stops at the first failure, whose reason comes back as
 * text; an empty string means accepted. Each embedded file is decoded only to test its size and
 * type, and the decoded bytes are then dropped. What goes out through info is three short texts.
 */
#include "server/api/template_file.h"

#include <sodium.h>

#include <utility>

#include "base/json.h"
#include "base/unicode.h"
#include "server/api/api_context.h"

namespace sorabel::server {

bool decodeBase64(std::string_view text, std::string& bytes) {
  // An upper bound: 8 characters get 9 bytes but decode to at most 6. The extra 3 cover a last
  // incomplete group.
  bytes.resize(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can report success after stopping early, for example at a
  // space, so the end must also match.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return false;
  }
  bytes.resize(len);
  return true;
}

std::string checkTemplateFile(const boost::json::object& file, TemplateInfo& info) {
  if (textMember(file, "app") != "Sorabel")
    return "not a template file (app is not \"Sorabel\")";
  auto* settings = file.if_contains("settings");
  if (!settings || !settings->is_object())
    return "the template has no settings object";
  if (auto* files = file.if_contains("files")) {
    if (!files->is_object())
      return "files is not an object";
    for (const auto& [kind, entry] : files->get_object()) {
      if (!isUploadKind(kind))
        return "unknown file kind " + std::string(kind);
      if (!entry.is_object())
        return std::string(kind) + " is not an object";
      auto mime = acceptedMime(kind, textMember(entry.get_object(), "mime"));
      if (!mime)
        return std::string(kind) + " has a type that is not allowed";
      std::string bytes;
      if (!decodeBase64(textMember(entry.get_object(), "data"), bytes)) {
        return std::string(kind) + " data is not Base64";
      }
      // The limit counts decoded bytes, not the longer Base64 text.
      if (bytes.size() > kMaxUploadBytes)
        return std::string(kind) + " is larger than 8 MB";
      if (!bytes.empty() && !magicMatches(*mime, bytes)) {
        return std::string(kind) + " does not hold a file of its type";
      }
    }
  }
  if (json::write(*settings).size() > kMaxJsonBody)
    return "the settings are larger than settings.php takes (1 MiB as compact JSON)";
  // info is filled before the length check below, so use it only when the result is "".
  info.name = textMember(file, "name");
  if (info.name.empty())
    info.name = "Template";
  info.theme = textMember(settings->get_object(), "theme");
  info.by = textMember(file, "by");
  if (info.by.empty())
    info.by = "Admin";
  for (auto [what, text] : {std::pair{"name", &info.name}, std::pair{"author (by)", &info.by},
                            std::pair{"theme", &info.theme}}) {
    // Counts characters, not UTF-8 bytes: 200 two-byte letters pass, 201 do not.
    if (unicode::scalarCount(*text) > kMaxTemplateText)
      return std::string("the ") + what + " is longer than " + std::to_string(kMaxTemplateText) +
             " characters";
  }
  return "";
}

}  // namespace sorabel::server
