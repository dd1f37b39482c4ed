/*
 * Builds the top-level window with its size limits and sets the icon decoded from PNG bytes held
 * in memory, then hands the still hidden widget to the caller.
 */
#include "platform/main_window.h"

#include <gtk/gtk.h>

namespace sorabel::platform {

namespace {

GdkPixbuf* decodeIcon(std::span<const std::byte> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so the extra reference keeps the icon alive past the
    // unref of the loader; the caller must release it.
    if (icon)
      g_object_ref(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace

GtkWidget* createMainWindow(std::span<const std::byte> iconPng) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget)
    return nullptr;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, "Sorabel");
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight;
  // GDK reads only the geometry fields named by the flags, here the minimum size.
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = decodeIcon(iconPng)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  return widget;
}

}  // namespace sorabel::platform
