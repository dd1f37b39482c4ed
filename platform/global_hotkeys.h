// The desktop's HotkeyRegistrar (host/services.h): the settings' hotkeys grabbed for every
// window, through the backend the session offers. On X11 a passive key grab on the root window
// (GDK 3 has none of its own); on Wayland, where no program may grab keys, the XDG desktop
// portal's GlobalShortcuts when the desktop offers it; otherwise none, said so to the page.
//
// Threads: apply() from any thread (it hops onto the GLib default context); everything else,
// the backends and both handlers run on the main thread, which runs that context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/hotkeys.h"
#include "host/services.h"

namespace sorabel::platform {

using HotkeyPressed = std::function<void(HotkeyAction)>;

// One way of grabbing keys. Main thread only.
class HotkeyBackend {
 public:
  // The backend's name for the page ("x11", "portal", "none") and every binding's report.
  using Done = std::function<void(std::string_view backend, std::vector<HotkeyReport> reports)>;
  virtual ~HotkeyBackend() = default;
  // Releases every earlier grab and grabs the prepared hotkeys (the reports still Active, see
  // prepareHotkeys); calls `done` exactly once, at once or later, with every report filled
  // in. A later grab() supersedes an earlier one whose `done` has not run yet.
  virtual void grab(PreparedHotkeys prepared, Done done) = 0;
};

// Reports every binding Unsupported, under the name "none".
std::unique_ptr<HotkeyBackend> makeNoHotkeyBackend();

struct HotkeyHandlers {
  HotkeyPressed pressed;                           // a grabbed key was pressed
  std::function<void(std::string script)> report;  // SR.onHotkeys(...) for the page
};

// The registrar over one backend (see desktop_hotkeys.h for the one a display gets).
class GlobalHotkeys final : public HotkeyRegistrar,
                            public std::enable_shared_from_this<GlobalHotkeys> {
 public:
  // `makeBackend` is called once, with the function the backend reports presses through.
  static std::shared_ptr<GlobalHotkeys> create(
      const std::function<std::unique_ptr<HotkeyBackend>(HotkeyPressed)>& makeBackend);

  // Main thread, once: from now on presses and reports go to `handlers`; reports the (empty)
  // bindings at once, so the page learns which backend serves it.
  void connect(HotkeyHandlers handlers);

  void apply(std::vector<HotkeyBinding> bindings) override;

 private:
  GlobalHotkeys() = default;
  void applyOnMainThread(std::vector<HotkeyBinding> bindings, bool force);

  std::shared_ptr<HotkeyHandlers> handlers_ = std::make_shared<HotkeyHandlers>();
  std::unique_ptr<HotkeyBackend> backend_;
  std::vector<HotkeyBinding> current_;  // main thread only
  bool connected_ = false;              // main thread only
  std::uint64_t generation_ = 0;        // main thread only: the newest grab's number
};

}  // namespace sorabel::platform
