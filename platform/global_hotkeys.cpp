/*
 * Carries hotkey bindings from any thread to one backend on the main thread and passes its presses
 * and reports on to the page. Each grab gets a number, and only the answer to the newest one is
 * reported.
 */
#include "platform/global_hotkeys.h"

#include <glib.h>

namespace sorabel::platform {

namespace {

class NoHotkeyBackend final : public HotkeyBackend {
 public:
  void grab(PreparedHotkeys prepared, Done done) override {
    // Reports that were already refused keep their more exact state.
    for (auto& report : prepared.reports)
      if (report.state == HotkeyState::Active)
        report.state = HotkeyState::Unsupported;
    done("none", std::move(prepared.reports));
  }
};

}  // namespace

std::unique_ptr<HotkeyBackend> makeNoHotkeyBackend() {
  return std::make_unique<NoHotkeyBackend>();
}

std::shared_ptr<GlobalHotkeys> GlobalHotkeys::create(
    const std::function<std::unique_ptr<HotkeyBackend>(HotkeyPressed)>& makeBackend) {
  std::shared_ptr<GlobalHotkeys> hotkeys(new GlobalHotkeys());
  // The backend gets the shared handler box, not the GlobalHotkeys that owns it, which would be an
  // ownership cycle. The box is empty until connect() fills it, so earlier presses are dropped.
  hotkeys->backend_ = makeBackend([handlers = hotkeys->handlers_](HotkeyAction action) {
    if (handlers->pressed)
      handlers->pressed(action);
  });
  if (!hotkeys->backend_)
    hotkeys->backend_ = makeNoHotkeyBackend();
  return hotkeys;
}

void GlobalHotkeys::connect(HotkeyHandlers handlers) {
  *handlers_ = std::move(handlers);
  connected_ = true;
  // Forced, because the bindings equal current_ and would be skipped; any report from before
  // connected_ was set has been dropped.
  applyOnMainThread(current_, true);
}

void GlobalHotkeys::apply(std::vector<HotkeyBinding> bindings) {
  struct Call {
    std::weak_ptr<GlobalHotkeys> self;
    std::vector<HotkeyBinding> bindings;
  };
  auto* call = new Call{weak_from_this(), std::move(bindings)};
  // Runs at once when the caller already owns the default context, else from the loop. The destroy
  // callback frees the Call either way.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        if (auto self = c->self.lock())
          self->applyOnMainThread(std::move(c->bindings), false);
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<Call*>(data); });
}

void GlobalHotkeys::applyOnMainThread(std::vector<HotkeyBinding> bindings, bool force) {
  if (!force && bindings == current_)
    return;
  current_ = std::move(bindings);
  // Numbered before grab(), since a backend may call back before grab() returns.
  const std::uint64_t generation = ++generation_;
  std::weak_ptr<GlobalHotkeys> weak = weak_from_this();
  backend_->grab(prepareHotkeys(current_),
                 [weak, generation](std::string_view backend, std::vector<HotkeyReport> reports) {
                   auto self = weak.lock();
                   // A grab overtaken by a newer one has nothing to tell: the newer one reports.
                   if (!self || generation != self->generation_ || !self->connected_)
                     return;
                   if (self->handlers_->report)
                     self->handlers_->report(hotkeysScript(backend, reports));
                 });
}

}  // namespace sorabel::platform
