/*
 * Answers a page's script dialogs with GTK message dialogs that do not block the main loop.
 * showScriptDialog first brings the theme variant in line with the panel, then builds the widget
 * and returns at once, while the page's script still waits. The answer comes later through the
 * "response" signal, where answered passes the result to WebKit and ends both dialogs. The WebKit
 * dialog is kept alive between the two by a reference that one takes and the other drops.
 */
#include "platform/script_dialogs.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace sorabel::platform {

namespace {

constexpr const char* kEntryKey = "sorabel-prompt-entry";
constexpr int kDialogWidth = 420;  // room for a sentence per line and a template's name

struct Buttons {
  const char* cancel;  // nullptr: the dialog has one button
  const char* accept;
};

Buttons buttonsFor(WebKitScriptDialogType type, bool english) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return {nullptr, "OK"};
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      return english ? Buttons{"Stay", "Leave"} : Buttons{"Tetap di sini", "Tinggalkan"};
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      break;
  }
  return english ? Buttons{"Cancel", "OK"} : Buttons{"Batal", "OK"};
}

// A theme named for its dark variant ("Adwaita-dark") under its base name, so that either
// variant can be asked for.
std::string baseThemeName() {
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
  std::string theme = name && *name ? name : "Adwaita";
  g_free(name);
  constexpr std::string_view kDark = "-dark";
  // "Adwaita-dark" loses its last five characters and becomes "Adwaita". The strict size
  // comparison leaves a theme named just "-dark" as it is, so the name never ends up empty.
  if (theme.size() > kDark.size() && theme.ends_with(kDark))
    theme.resize(theme.size() - kDark.size());
  return theme;
}

// Only the accept button, or Enter through the default response, yields GTK_RESPONSE_OK. Cancel,
// Escape and closing the window all arrive as other values and count as a refusal.
void answered(GtkDialog* widget, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  const bool accepted = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Without a text the page's prompt() returns null, as for a cancel.
      if (accepted) {
        auto* entry = static_cast<GtkEntry*>(g_object_get_data(G_OBJECT(widget), kEntryKey));
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(entry));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  // The result has to be set before this call, which lets the page's script go on. The widget goes
  // last, because the prompt's text is read from an entry inside it.
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(widget));
}

}  // namespace

void followPanelMode(bool dark) {
  static GtkCssProvider* applied = nullptr;  // owned by GTK's cache of named themes
  static int appliedDark = -1;
  // Starts at -1, equal to neither 0 nor 1, so the first call always gets past the check below. It
  // changes only after a provider is installed: a call that finds no screen or provider leaves it
  // alone, and the next call tries again.
  if (appliedDark == static_cast<int>(dark))
    return;
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen)
    return;
  const std::string theme = baseThemeName();
  GtkCssProvider* provider = gtk_css_provider_get_named(theme.c_str(), dark ? "dark" : nullptr);
  if (!provider)
    return;
  // The previous variant is taken off first, so that light and dark rules are never stacked on the
  // screen at the same priority.
  if (applied)
    gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(applied));
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  applied = provider;
  appliedDark = dark;
}

bool showScriptDialog(GtkWidget* window, WebKitScriptDialog* dialog, const PanelLook& look) {
  followPanelMode(look.dark);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWindow* parent = window ? GTK_WINDOW(window) : nullptr;
  // The message is the page's text: passed as an argument, never as a format or markup.
  GtkWidget* widget =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s",
                             webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(widget), "Sorabel");
  if (parent)
    gtk_window_set_icon(GTK_WINDOW(widget), gtk_window_get_icon(parent));
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_default_size(GTK_WINDOW(widget), kDialogWidth, -1);

  const Buttons buttons = buttonsFor(type, look.english);
  if (buttons.cancel)
    gtk_dialog_add_button(GTK_DIALOG(widget), buttons.cancel, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), buttons.accept, GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);

  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(widget))),
                     entry, FALSE, FALSE, 0);
    // The entry belongs to the dialog's message area; this stores a plain pointer without a
    // reference, valid for as long as the dialog exists.
    g_object_set_data(G_OBJECT(widget), kEntryKey, entry);
    gtk_widget_show(entry);
    gtk_widget_grab_focus(entry);
  }
  // The reference taken here is the one answered releases.
  g_signal_connect(widget, "response", G_CALLBACK(answered), webkit_script_dialog_ref(dialog));
  gtk_widget_show(widget);
  return true;
}

}  // namespace sorabel::platform
