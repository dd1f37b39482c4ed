// sorabel: the desktop app. Builds the host in a fixed order, then runs the GTK main loop on
// this thread until the window closes.
//
// Usage: sorabel [--automation]
//   --automation  let WebKitWebDriver drive the window (test runs only: whoever reaches the
//                 loopback inspector port the driver sets up controls the page).
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_config.h"
#include "app/panel_replay.h"
#include "bridge/command_bridge.h"
#include "donations/donation_pipeline.h"
#include "donations/held_alerts.h"
#include "donations/push_client.h"
#include "donations/push_outbox.h"
#include "host/host_state.h"
#include "host/runtime.h"
#include "host/status_report.h"
#include "platform/automation_commands.h"
#include "platform/data_folder.h"
#include "platform/desktop_hotkeys.h"
#include "platform/embedded_assets.h"
#include "platform/glib_event_sink.h"
#include "platform/main_window.h"
#include "platform/rendering_choice.h"
#include "platform/web_view.h"
#include "platform/xdg_url_opener.h"
#include "saweria/stream_launcher.h"
#include "speech/desktop_services.h"
#include "speech/speak_loop.h"

namespace {

[[noreturn]] void failStartup(const std::string& what) {
  std::fprintf(stderr, "sorabel: %s\n", what.c_str());
  std::exit(1);
}

// Closing the window ends the process at once with status 0. _exit, not exit: the runtime's
// workers may be in the middle of a push, and running static destructors under them could
// crash or hang; nothing here needs an orderly shutdown, and WebKit's own processes end when
// their connection to us closes.
[[noreturn]] void quitNow() {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

sorabel::Services makeServices(const boost::asio::any_io_executor& executor,
                               std::shared_ptr<sorabel::HotkeyRegistrar> hotkeys,
                               const std::filesystem::path& appFolder) {
  sorabel::Services services;
  services.stream = sorabel::makeStreamLauncher();
  services.pipeline = sorabel::makeDonationPipeline();
  services.push = sorabel::makePushClient();
  services.outbox = sorabel::makePushOutbox(
      executor, std::make_shared<sorabel::OutboxStore>(appFolder / "outbox.jsonl"));
  services.hold = sorabel::makeAlertHold(
      std::make_shared<sorabel::OutboxStore>(appFolder / "held-pause.jsonl"),
      std::make_shared<sorabel::OutboxStore>(appFolder / "held-approval.jsonl"));
  services.notifier = sorabel::speech::makeNotifier(executor);
  services.voices = sorabel::speech::makeVoiceLister();
  services.outputs = sorabel::speech::makeAudioOutputLister();
  services.urls = std::make_shared<sorabel::platform::XdgUrlOpener>();
  services.hotkeys = std::move(hotkeys);
  return services;
}

}  // namespace

int main(int argc, char** argv) {
  namespace platform = sorabel::platform;

  // Before any thread exists and before GTK starts: it edits the environment GTK reads and
  // WebKit's processes inherit. GTK leaves --automation in argv; the options are checked below.
  const bool automationAsked = std::any_of(
      argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--automation") == 0; });
  const platform::Compositing compositing =
      platform::chooseCompositing(platform::probeGraphics(automationAsked));
  platform::prepareRenderingEnvironment(compositing);

  // 1. The runtime: two workers, never stopped.
  sorabel::Runtime* runtime = nullptr;
  try {
    runtime = new sorabel::Runtime();
  } catch (const std::exception& e) {
    failStartup(std::string("cannot start the background runtime: ") + e.what());
  }

  // 2. The event loop and its proxy. GTK takes its own options out of argv first.
  if (!gtk_init_check(&argc, &argv)) {
    failStartup("cannot open display; run under a desktop session or xvfb-run");
  }
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      automation = true;
    } else {
      failStartup(std::string("unknown option ") + argv[i] + " (usage: sorabel [--automation])");
    }
  }
  platform::WebViewHost* webView = nullptr;  // set at step 11, before the loop runs
  // The reports a freshly loaded panel must hear again (see PanelReplay).
  sorabel::app::PanelReplay replay;  // main thread only
  auto sink =
      platform::GlibEventSink::create(nullptr, [&webView, &replay](const std::string& script) {
        replay.remember(script);
        if (webView)
          webView->evaluate(script);
      });

  // The data folder first: the push outbox lives in it.
  const auto base = platform::dataBase([](const char* name) { return std::getenv(name); });
  platform::prepareAppFolder(base);

  // 3-4. The speech queue (made by HostState) and the shared state; the global hotkeys run
  // their actions as commands and tell the page what became of each key.
  auto hotkeys = platform::makeDesktopHotkeys(gdk_display_get_default());
  auto state = std::make_shared<sorabel::HostState>(
      runtime->executor(), sink,
      makeServices(runtime->executor(), hotkeys, platform::appFolder(base)));
  hotkeys->connect({[weak = std::weak_ptr(state)](sorabel::HotkeyAction action) {
                      sorabel::onHotkey(action, weak.lock());
                    },
                    [sink](std::string script) { sink->post(std::move(script)); }});
  // What an earlier run could not deliver is sent now, whoever signs in.
  state->services.outbox->resume(state);
  state->services.hold->resume(state);

  // 5. The speech task, for the life of the process; the page hears how many texts wait.
  sorabel::reportSpeechQueue(*state);
  sorabel::speech::spawnSpeechTask(state);

  // 6-7. The window with its icon.
  GtkWidget* window =
      platform::createMainWindow(platform::embeddedAsset(platform::Asset::WindowIcon));
  if (!window)
    failStartup("cannot create the main window");
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                     quitNow();
                     return TRUE;
                   }),
                   nullptr);

  // 8-9. Base URL, initialisation script.
  const std::string api = sorabel::app::apiBaseFrom(std::getenv("SORABEL_API"));

  // 11. The web view, whose messages go to the command bridge.
  platform::WebViewOptions options;
  options.initScript =
      sorabel::app::initScript(api, sorabel::kVersion, sorabel::app::currentSystemDescription());
  options.dataFolder = platform::webViewDataFolder(base);
  options.automation = automation;
  options.compositing = compositing;
  options.onMessage = platform::makeIpcHandler(state, automation);
  options.onClose = [] { quitNow(); };
  options.onPanelLoaded = [&webView, &replay] {
    if (webView)
      replay.replay([webView](const std::string& script) { webView->evaluate(script); });
  };
  std::string error;
  auto host = platform::WebViewHost::create(window, std::move(options), error);
  if (!host)
    failStartup(error);
  webView = host.release();  // lives until the process ends

  // 12. The main loop.
  gtk_widget_show_all(window);
  gtk_main();
  quitNow();
}
