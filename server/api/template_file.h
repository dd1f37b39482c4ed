// Template files (".sorabel"): the check made before a file joins the gallery.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "server/account/media_types.h"
#include "server/api/body_limits.h"
#include "server/store/storage.h"

namespace sorabel::server {

// What a template may hold. Its name, author and theme are shown in every gallery list, so
// they are short; its settings are what settings.php takes; the whole file, as stored, is
// what the largest valid template needs: three files of 8 MB in Base64 and its settings, with
// room for the rest.
inline constexpr std::size_t kMaxTemplateText = 200;  // characters of name, author, theme
inline constexpr std::size_t kMaxTemplateBytes =
    3 * ((kMaxUploadBytes + 2) / 3 * 4) + kMaxJsonBody + 64 * 1024;

// Checks a template file: `app` "Sorabel", `settings` an object of at most kMaxJsonBody as
// compact JSON, a name, author (`by`) and theme of at most kMaxTemplateText characters, and
// each of the optional `files` (icon, bg, sound) with an accepted `mime` and standard Base64
// `data` whose bytes match that type. On success fills `info` (name, theme, author) and
// returns "", else the reason.
std::string checkTemplateFile(const boost::json::object& file, TemplateInfo& info);

// Standard Base64 (with padding, no white space) to bytes; false when it is not that.
bool decodeBase64(std::string_view text, std::string& bytes);

}  // namespace sorabel::server
