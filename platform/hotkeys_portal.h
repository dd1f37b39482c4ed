// Global hotkeys through the XDG desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop), the one way a Wayland
// program gets keys while another window has the focus. Each set of bindings is one portal
// session: CreateSession, then BindShortcuts with one shortcut per action (its id the action's
// name, its preferred trigger the hotkey), then the session's Activated signals are the
// presses. A new set closes the old session first, since a session binds only once. A
// shortcut the portal does not bind (the user refused it, or the desktop holds the key) is
// reported Taken. Where the bus or the interface is missing the backend reports like the
// "none" one.
//
// Main thread only: every D-Bus reply and signal arrives on the GLib default context.
#pragma once

#include <memory>

#include "platform/global_hotkeys.h"

typedef struct _GDBusConnection GDBusConnection;

namespace sorabel::platform {

// `connection`: the bus to find the portal on (referenced); nullptr for the session bus,
// connected to asynchronously.
std::unique_ptr<HotkeyBackend> makePortalHotkeyBackend(GDBusConnection* connection,
                                                       HotkeyPressed pressed);

}  // namespace sorabel::platform
