// The page's alert, confirm and prompt (and a leave-page question) shown as the app's own
// dialogs: titled "Sorabel", transient for the main window, with buttons in the panel's
// language, and drawn in the panel's dark or light mode (the GTK theme's matching variant),
// instead of WebKit's built-in box, which is titled "JavaScript - <address>" and always light.
//
// Main thread only. The page's script waits until the user answers; the dialog itself does
// not block the main loop.
#pragma once

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace sorabel::platform {

// What the panel shows: its mode and language, as its root element says.
struct PanelLook {
  bool dark = true;  // the panel starts dark
  bool english = false;
};

// Makes the GTK widgets of this process (the script dialogs, the file chooser) use the current
// GTK theme's dark or light variant. Cheap when nothing changes.
void followPanelMode(bool dark);

// Shows `dialog` above `window` and answers it when the user does. Takes its own reference to
// `dialog`; always returns true (the dialog is handled, WebKit shows none of its own).
bool showScriptDialog(GtkWidget* window, WebKitScriptDialog* dialog, const PanelLook& look);

}  // namespace sorabel::platform
