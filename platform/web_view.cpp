#include "platform/web_view.h"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "base/product.h"
#include "platform/download_report.h"
#include "platform/embedded_assets.h"
#include "platform/script_dialogs.h"

namespace sorabel::platform {

namespace {

constexpr const char* kBridgeWorld = "sorabel-bridge";
constexpr const char* kMessageHandler = "sorabelHost";
constexpr const char* kLookHandler = "sorabelLook";

// The page world cannot reach the native handler at all: it only raises an event on its own
// top window, which cross-origin frames cannot do. The bridge world listens for that event.
// The functions are captured before any page script runs, so a page that later replaces
// dispatchEvent or CustomEvent does not change what ipc does.
constexpr std::string_view kIpcScript = R"JS((() => {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const Custom = CustomEvent;
  const target = window;
  const ipc = Object.freeze({
    postMessage(text) {
      dispatch.call(target, new Custom('sorabel-ipc', { detail: String(text) }));
    },
  });
  Object.defineProperty(window, 'ipc', {
    value: ipc, writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// Runs in the isolated bridge world of the top frame only; its `window.webkit` is the one
// place where the native handler exists. Objects do not cross worlds, strings do.
// It also tells the host the panel's mode and language, as the root element's data-mode and
// lang say, so that the host's own dialogs match the page (it cannot ask while a dialog of the
// page's is open: the page's script is waiting for the answer).
constexpr std::string_view kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.sorabelHost;
  window.addEventListener('sorabel-ipc', (event) => {
    if (typeof event.detail !== 'string') return;
    handler.postMessage({ text: event.detail, source: window.location.href });
  });
  const look = window.webkit.messageHandlers.sorabelLook;
  const tell = () => {
    const root = document.documentElement;
    look.postMessage({ mode: String(root.dataset.mode || ''), lang: String(root.lang || '') });
  };
  document.addEventListener('DOMContentLoaded', () => {
    tell();
    new MutationObserver(tell).observe(document.documentElement, {
      attributes: true, attributeFilter: ['data-mode', 'lang'],
    });
  });
})();)JS";

bool underHostOrigin(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kStartAddress);
}

// A JavaScript string member as UTF-8 bytes, embedded NULs kept; false when absent.
bool stringMember(JSCValue* object, const char* name, std::string& out) {
  JSCValue* member = jsc_value_object_get_property(object, name);
  const bool isString = member && jsc_value_is_string(member);
  if (isString) {
    GBytes* bytes = jsc_value_to_string_as_bytes(member);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out.assign(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (member)
    g_object_unref(member);
  return isString;
}

void addUserScript(WebKitUserContentManager* manager, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Answers every request of the private scheme from the program image: no file, no network,
// no copy of the bytes.
void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const AssetRoute route = routeAsset(requestPath(uri ? uri : ""));
  const std::span<const std::byte> asset = embeddedAsset(route.asset);
  const std::string contentType(route.contentType);

  GBytes* bytes = g_bytes_new_static(asset.data(), asset.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", contentType.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The web process measures its own footprint (reading its memory map) at every poll to decide
// whether to release caches. One document that grows by a row per donation never comes near
// the limit, and each poll costs a few milliseconds: polling every 5 minutes instead of every
// 30 s halves the web process's idle CPU. The limits themselves stay WebKit's defaults.
constexpr double kMemoryPollSeconds = 300;

WebKitWebContext* newWebContext(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  return context;
}

}  // namespace

std::string_view ipcScript() {
  return kIpcScript;
}
std::string_view bridgeScript() {
  return kBridgeScript;
}

struct WebViewHost::Callbacks {
  // Reads two string members of a message from the bridge world. The view must also be
  // showing a document of ours, or the message is not the control panel's.
  static bool panelMessage(WebViewHost* host, WebKitJavascriptResult* result, const char* first,
                           std::string& firstValue, const char* second, std::string& secondValue) {
    if (!underHostOrigin(webkit_web_view_get_uri(host->view_)))
      return false;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    return value && jsc_value_is_object(value) && stringMember(value, first, firstValue) &&
           stringMember(value, second, secondValue);
  }

  // The bridge world says which document sent the text.
  static void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                            gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    std::string text, source;
    if (host->options_.onMessage && panelMessage(host, result, "text", text, "source", source))
      host->options_.onMessage(text, source);
  }

  static void lookMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                          gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    std::string mode, lang;
    if (panelMessage(host, result, "mode", mode, "lang", lang)) {
      host->look_ = {.dark = mode != "light", .english = lang == "en"};
      followPanelMode(host->look_.dark);
    }
  }

  static gboolean scriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    return showScriptDialog(gtk_widget_get_toplevel(GTK_WIDGET(view)), dialog, host->look_);
  }

  static void closeRequested(WebKitWebView*, gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    if (host->options_.onClose)
      host->options_.onClose();
  }

  // The page's process is gone and the view is blank: load the panel again, or after a second
  // end within a minute, the plain error page (see WebProcessRecovery).
  static void webProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                           : "was ended";
    if (host->recovery_.onTerminated(WebProcessRecovery::Clock::now()) ==
        WebProcessRecovery::Action::ReloadPanel) {
      g_printerr("sorabel: the web process %s; reloading the control panel\n", why);
      webkit_web_view_load_uri(view, kStartAddress);
      return;
    }
    g_printerr("sorabel: the web process %s again within a minute; showing the error page\n", why);
    const std::string page = errorPage(kStartAddress);
    webkit_web_view_load_html(view, page.c_str(), nullptr);
  }

  static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    if (event == WEBKIT_LOAD_FINISHED && host->options_.onPanelLoaded &&
        underHostOrigin(webkit_web_view_get_uri(view)))
      host->options_.onPanelLoaded();
  }

  // What one download became: the name and folder chosen for it, and whether it failed
  // ("finished" follows "failed" as well).
  struct Download {
    std::string file = "download";
    std::string folder;
    bool failed = false;
  };
  static Download& downloadOf(WebKitDownload* download) {
    return *static_cast<Download*>(g_object_get_data(G_OBJECT(download), "sorabel-download"));
  }

  // The panel's exports: saved into the download folder under the page's own name, replacing
  // an earlier export of that name; the page learns where the file went, or that it failed.
  static void downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_object_set_data_full(G_OBJECT(download), "sorabel-download", new Download,
                           [](gpointer p) { delete static_cast<Download*>(p); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), data);
    g_signal_connect(download, "failed", G_CALLBACK(downloadFailed), data);
    g_signal_connect(download, "finished", G_CALLBACK(downloadFinished), data);
  }

  static gboolean decideDestination(WebKitDownload* download, const gchar* suggested, gpointer) {
    Download& d = downloadOf(download);
    const auto folder =
        downloadFolder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
    d.file = downloadFileName(suggested ? suggested : "");
    d.folder = folder.string();
    const std::string path = (folder / d.file).string();
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
      webkit_download_cancel(download);  // reported as failed
      return TRUE;
    }
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
  }

  static void downloadFailed(WebKitDownload* download, GError* error, gpointer data) {
    Download& d = downloadOf(download);
    d.failed = true;
    g_printerr("sorabel: saving %s failed: %s\n", d.file.c_str(), error ? error->message : "");
    static_cast<WebViewHost*>(data)->evaluate(downloadReportScript(false, d.file, d.folder));
  }

  static void downloadFinished(WebKitDownload* download, gpointer data) {
    const Download& d = downloadOf(download);
    if (!d.failed)
      static_cast<WebViewHost*>(data)->evaluate(downloadReportScript(true, d.file, d.folder));
  }

  static WebKitWebView* automationWantsView(WebKitAutomationSession*, gpointer data) {
    auto* host = static_cast<WebViewHost*>(data);
    // The app has one window: the first session gets it, any later request gets nothing.
    if (std::exchange(host->automationViewHandedOut_, true))
      return nullptr;
    return host->view_;
  }

  static void automationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "sorabel");
    webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automationWantsView), data);
  }
};

WebViewHost::WebViewHost(WebViewOptions options) : options_(std::move(options)) {}

WebViewHost::~WebViewHost() {
  if (view_)
    g_signal_handlers_disconnect_by_data(view_, this);
}

std::unique_ptr<WebViewHost> WebViewHost::create(GtkWidget* window, WebViewOptions options,
                                                 std::string& error) {
  std::unique_ptr<WebViewHost> host(new WebViewHost(std::move(options)));
  const std::string dataFolder = host->options_.dataFolder.string();
  const std::string cacheFolder = (host->options_.dataFolder / "cache").string();

  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", dataFolder.c_str(),
                                      "base-cache-directory", cacheFolder.c_str(), nullptr);
  WebKitWebContext* context = newWebContext(data);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(data),
      (host->options_.dataFolder / "cookies.sqlite").c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);

  webkit_web_context_register_uri_scheme(context, kSchemeName, serveAsset, nullptr, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(Callbacks::downloadStarted), host.get());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kSchemeName);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kSchemeName);

  if (host->options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(Callbacks::automationStarted),
                     host.get());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  addUserScript(content, kBridgeScript, kBridgeWorld);
  addUserScript(content, kIpcScript, nullptr);
  addUserScript(content, host->options_.initScript, nullptr);
  for (const char* handler : {kMessageHandler, kLookHandler}) {
    if (!webkit_user_content_manager_register_script_message_handler_in_world(content, handler,
                                                                              kBridgeWorld)) {
      error = "cannot register the web view's message handler";
      g_object_unref(content);
      g_object_unref(context);
      return nullptr;
    }
  }
  g_signal_connect(content, "script-message-received::sorabelHost",
                   G_CALLBACK(Callbacks::scriptMessage), host.get());
  g_signal_connect(content, "script-message-received::sorabelLook",
                   G_CALLBACK(Callbacks::lookMessage), host.get());

  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // Developer tools stay on: the control panel's boot-failure hint sends the user to the
  // context menu's Inspect entry and its console.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", TRUE, "media-playback-requires-user-gesture", FALSE, nullptr);
  if (host->options_.compositing == Compositing::Cpu)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* view = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
      "website-policies", policies, "settings", settings, "is-controlled-by-automation",
      host->options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(content);
  g_object_unref(context);  // the view holds the context from here on
  if (!view) {
    error = "cannot create the web view";
    return nullptr;
  }
  host->view_ = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "close", G_CALLBACK(Callbacks::closeRequested), host.get());
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(Callbacks::webProcessTerminated),
                   host.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::loadChanged), host.get());
  g_signal_connect(view, "script-dialog", G_CALLBACK(Callbacks::scriptDialog), host.get());
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(host->view_, kStartAddress);
  return host;
}

void WebViewHost::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace sorabel::platform
