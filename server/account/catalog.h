// The fixed lists the service hands out (themes, widget styles, built-in gallery templates)
// and the settings a new account starts with.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <string_view>

namespace sorabel::server {

// The 50 built-in themes as {"id","nm","cat"}, in display order.
boost::json::array themeList();
// The 20 widget styles as {"id","c1","c2","nm"}.
boost::json::array widgetStyles();
// The built-in gallery entries as {"id","name","theme","cat","settings"}: each a whole look
// (title, accent, font, text colour, sizes, alignment, motion, placement) over one theme, made
// only of template keys; their pictures are /assets/tpl/<id>.webp.
boost::json::array builtinTemplates();

// The AlertSettings record of a new account: every key the control panel, the host and the
// overlay read, at values a streamer can go live with. `now` starts the milestone. With
// `english` (the account was made from the panel in English) the widgets' titles are English;
// everything else is the same.
boost::json::object defaultSettings(std::int64_t now, bool english = false);

// Keys only the service sets (the uploaded files' MIME types and their version).
bool isServiceOwnedKey(std::string_view key);

// Keys the OBS pages read (the alert overlay and the five widgets): all that the overlay key
// may see of an account's settings. The rest (the bad-word list, speech and notification
// templates, the host's thresholds, anything else a record holds) stays with the account.
bool isOverlayKey(std::string_view key);

}  // namespace sorabel::server
