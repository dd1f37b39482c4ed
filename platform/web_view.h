// The control panel's web view (WebKitGTK): the private "sorabel" scheme answered from the
// embedded assets, the frozen `window.ipc`, the initialisation script, the profile folder,
// autoplay with sound, the web-process sandbox, recovery when the web process dies, the page's
// script dialogs as the app's own, its downloads saved and reported, and (only when asked)
// WebDriver automation.
//
// Main thread only. The host is created once and lives until the process ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/rendering_choice.h"
#include "platform/script_dialogs.h"
#include "platform/web_process_recovery.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace sorabel::platform {

inline constexpr const char* kSchemeName = "sorabel";
inline constexpr const char* kStartAddress = "sorabel://localhost/";

struct WebViewOptions {
  std::string initScript;            // run at the start of every top-level document
  std::filesystem::path dataFolder;  // the profile: local storage, cookies, caches
  bool automation = false;           // let WebKitWebDriver drive this view (tests only)
  // Cpu: WebKit's accelerated compositing off (see rendering_choice.h); Gpu: WebKit's default.
  Compositing compositing = Compositing::Gpu;
  // One message from the top document's `window.ipc.postMessage`, with that document's
  // address. Only called for documents the view shows under the private origin.
  std::function<void(std::string_view text, std::string_view sourceUri)> onMessage;
  // The view asked to be closed (window.close(), or WebDriver deleting its session).
  std::function<void()> onClose;
  // A control panel document finished loading: the first one, and again after every reload
  // (after a web-process crash, from the error page, or the inspector's). The page starts with
  // no idea of the host's state; this is where the host tells it again.
  std::function<void()> onPanelLoaded;
};

class WebViewHost {
 public:
  // Builds the view inside `window` and starts loading kStartAddress. nullptr (with
  // `error` set) when WebKit could not make the view.
  static std::unique_ptr<WebViewHost> create(GtkWidget* window, WebViewOptions options,
                                             std::string& error);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // Runs a script in the top document without waiting; its result and errors are dropped.
  void evaluate(const std::string& script);

  WebKitWebView* view() const { return view_; }

 private:
  explicit WebViewHost(WebViewOptions options);
  struct Callbacks;

  WebViewOptions options_;
  WebKitWebView* view_ = nullptr;
  bool automationViewHandedOut_ = false;
  WebProcessRecovery recovery_;
  PanelLook look_;  // as the panel last reported it
};

}  // namespace sorabel::platform
