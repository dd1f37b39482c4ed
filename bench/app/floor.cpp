/* The floor that bench/app compares Sorabel against: one GTK window of the app's size holding
 * one WebKitGTK view with the app's WebKit settings (CPU rendering, the app's choice of
 * compositing for this machine, the web-process sandbox, the memory check every 300 s,
 * autoplay, developer extras, a profile folder) and a blank page. Whatever Sorabel costs
 * beyond this is the app's own.
 *
 * Usage: sorabel-floor PROFILE_FOLDER [PING_URL]
 *   With PING_URL the blank page fetches it once from its only script, the mark the bench
 *   times start-up by (Sorabel's panel calls its account service first thing). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include "platform/rendering_choice.h"

static gboolean quit(GtkWidget* widget, GdkEvent* event, gpointer data) {
  (void)widget;
  (void)event;
  (void)data;
  gtk_main_quit();
  return TRUE;
}

int main(int argc, char** argv) {
  namespace platform = sorabel::platform;
  const platform::Compositing compositing =
      platform::chooseCompositing(platform::probeGraphics(/*automation=*/false));
  platform::prepareRenderingEnvironment(compositing);
  gtk_init(&argc, &argv);
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s PROFILE_FOLDER [PING_URL]\n", argv[0]);
    return 2;
  }
  gchar* cache = g_build_filename(argv[1], "cache", NULL);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", argv[1], "base-cache-directory", cache, NULL);
  g_free(cache);
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, 300);
  WebKitWebContext* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, NULL));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", TRUE, "media-playback-requires-user-gesture", FALSE, NULL);
  if (compositing == platform::Compositing::Cpu)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies",
                              policies, "settings", settings, NULL));
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(context);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  g_signal_connect(window, "delete-event", G_CALLBACK(quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), view);

  gchar* page = argc == 3 ? g_strdup_printf(
                                "<!doctype html><meta charset=\"utf-8\"><title>floor"
                                "</title><script>fetch('%s').catch(() => {})"
                                "</script>",
                                argv[2])
                          : g_strdup("<!doctype html><meta charset=\"utf-8\"><title>floor</title>");
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, NULL);
  g_free(page);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
