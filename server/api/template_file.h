// Template files (".sorabel"): the check made before a file joins the gallery.
#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "server/store/storage.h"

namespace sorabel::server {

// Checks a template file: `app` "Sorabel", `settings` an object, and each of the optional
// `files` (icon, bg, sound) with an accepted `mime` and standard Base64 `data` whose bytes
// match that type. On success fills `info` (name, theme, author) and returns "", else the
// reason.
std::string checkTemplateFile(const boost::json::object& file, TemplateInfo& info);

// Standard Base64 (with padding, no white space) to bytes; false when it is not that.
bool decodeBase64(std::string_view text, std::string& bytes);

}  // namespace sorabel::server
