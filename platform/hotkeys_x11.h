// Global hotkeys on X11: a passive grab of each key on the root window (XGrabKey), so the key
// reaches us whichever window has the focus, and a GDK event filter that turns its presses
// into actions. X answers BadAccess when another client already grabbed the same key with the
// same modifiers; that binding is reported Taken and none of its grabs is kept.
//
// Main thread only (GDK's X connection). The grabs end with the backend.
#pragma once

#include <memory>

#include "platform/global_hotkeys.h"

typedef struct _GdkDisplay GdkDisplay;

namespace sorabel::platform {

std::unique_ptr<HotkeyBackend> makeX11HotkeyBackend(GdkDisplay* display, HotkeyPressed pressed);

}  // namespace sorabel::platform
