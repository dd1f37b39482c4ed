/*
 * Chooses the backend by the display's type when GlobalHotkeys::create calls the factory. A null
 * display takes the portal branch, where the null connection means "fetch the session bus".
 */
#include "platform/desktop_hotkeys.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "platform/hotkeys_portal.h"
#include "platform/hotkeys_x11.h"

namespace sorabel::platform {

std::shared_ptr<GlobalHotkeys> makeDesktopHotkeys(GdkDisplay* display) {
  return GlobalHotkeys::create([display](HotkeyPressed pressed) -> std::unique_ptr<HotkeyBackend> {
    if (display && GDK_IS_X11_DISPLAY(display))
      return makeX11HotkeyBackend(display, std::move(pressed));
    return makePortalHotkeyBackend(nullptr, std::move(pressed));
  });
}

}  // namespace sorabel::platform
