// The global hotkeys of the desktop the app runs on: X11 grabs on an X11 display; elsewhere
// (Wayland) the desktop portal on the session bus, which reports "none" where the desktop does
// not offer GlobalShortcuts. Main thread.
#pragma once

#include <memory>

#include "platform/global_hotkeys.h"

typedef struct _GdkDisplay GdkDisplay;

namespace sorabel::platform {

std::shared_ptr<GlobalHotkeys> makeDesktopHotkeys(GdkDisplay* display);

}  // namespace sorabel::platform
