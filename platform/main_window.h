// The main window: title "Sorabel", inner size 1280 x 820, minimum 980 x 640, the embedded
// icon. Main thread only.
#pragma once

#include <cstddef>
#include <span>

typedef struct _GtkWidget GtkWidget;

namespace sorabel::platform {

inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 820;
inline constexpr int kWindowMinWidth = 980;
inline constexpr int kWindowMinHeight = 640;

// A new top-level GtkWindow, not yet shown; nullptr when GTK could not make one. An icon that
// does not decode as an image leaves the window without an icon.
GtkWidget* createMainWindow(std::span<const std::byte> iconPng);

}  // namespace sorabel::platform
