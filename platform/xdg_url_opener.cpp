#include "platform/xdg_url_opener.h"

#include <glib.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/rendering_choice.h"

namespace sorabel::platform {

XdgUrlOpener::XdgUrlOpener(std::string program) : program_(std::move(program)) {}

void XdgUrlOpener::open(const std::string& url) {
  // A text with a NUL byte cannot be one argument; handing over a shorter address would
  // open something the page did not ask for.
  if (url.find('\0') != std::string::npos)
    return;
  gchar* argv[] = {const_cast<gchar*>(program_.c_str()), const_cast<gchar*>(url.c_str()), nullptr};
  GError* error = nullptr;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL);
  // The app's own rendering choices are not the user's browser's.
  gchar** environment = g_get_environ();
  for (std::string_view name : renderingVariablesSet())
    environment = g_environ_unsetenv(environment, std::string(name).c_str());
  if (!g_spawn_async(nullptr, argv, environment, flags, nullptr, nullptr, nullptr, &error)) {
    g_error_free(error);
  }
  g_strfreev(environment);
}

}  // namespace sorabel::platform
