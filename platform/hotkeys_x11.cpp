#include "platform/hotkeys_x11.h"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <array>
#include <vector>

namespace sorabel::platform {

namespace {

// Caps Lock and Num Lock change the state a press carries: each grab is made under every
// combination of them, so the hotkey works with either lock on, and presses are matched with
// them masked out.
constexpr unsigned kLockBits = LockMask | Mod2Mask;
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

unsigned xModifiers(unsigned hotkeyModifiers) {
  unsigned mask = 0;
  if (hotkeyModifiers & kHotkeyCtrl)
    mask |= ControlMask;
  if (hotkeyModifiers & kHotkeyAlt)
    mask |= Mod1Mask;
  if (hotkeyModifiers & kHotkeyShift)
    mask |= ShiftMask;
  if (hotkeyModifiers & kHotkeySuper)
    mask |= Mod4Mask;
  return mask;
}

struct Grab {
  HotkeyAction action;
  KeyCode keycode;
  unsigned modifiers;
  bool down = false;  // between a press and its release: auto-repeat presses are ignored
};

class X11HotkeyBackend final : public HotkeyBackend {
 public:
  X11HotkeyBackend(GdkDisplay* display, HotkeyPressed pressed)
      : display_(GDK_DISPLAY(g_object_ref(display))),
        xdisplay_(gdk_x11_display_get_xdisplay(display)),
        root_(DefaultRootWindow(xdisplay_)),
        pressed_(std::move(pressed)) {
    gdk_window_add_filter(nullptr, &X11HotkeyBackend::filter, this);
  }

  ~X11HotkeyBackend() override {
    gdk_window_remove_filter(nullptr, &X11HotkeyBackend::filter, this);
    releaseAll();
    g_object_unref(display_);
  }

  void grab(PreparedHotkeys prepared, Done done) override {
    releaseAll();
    for (std::size_t i = 0; i < prepared.reports.size(); ++i) {
      auto& report = prepared.reports[i];
      if (report.state != HotkeyState::Active || !prepared.parsed[i])
        continue;
      const KeySym keysym = XStringToKeysym(prepared.parsed[i]->keysym.c_str());
      const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay_, keysym);
      if (keycode == 0) {  // no key of this keyboard makes that symbol
        report.state = HotkeyState::Invalid;
        continue;
      }
      Grab g{report.action, keycode, xModifiers(prepared.parsed[i]->modifiers)};
      if (grabKey(g))
        grabs_.push_back(g);
      else
        report.state = HotkeyState::Taken;
    }
    done("x11", std::move(prepared.reports));
  }

 private:
  // All four lock variants or none: a key half grabbed would work only with some lock state.
  bool grabKey(const Grab& g) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned lock : kLockVariants)
      XGrabKey(xdisplay_, g.keycode, g.modifiers | lock, root_, False, GrabModeAsync,
               GrabModeAsync);
    XSync(xdisplay_, False);
    if (gdk_x11_display_error_trap_pop(display_) == 0)
      return true;
    ungrabKey(g);
    return false;
  }

  void ungrabKey(const Grab& g) {
    gdk_x11_display_error_trap_push(display_);
    for (unsigned lock : kLockVariants)
      XUngrabKey(xdisplay_, g.keycode, g.modifiers | lock, root_);
    XSync(xdisplay_, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  void releaseAll() {
    for (const auto& g : grabs_)
      ungrabKey(g);
    grabs_.clear();
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11HotkeyBackend*>(data);
    auto* event = static_cast<XEvent*>(native);
    if ((event->type != KeyPress && event->type != KeyRelease) || event->xkey.window != self->root_)
      return GDK_FILTER_CONTINUE;
    const unsigned state = event->xkey.state & ~kLockBits;
    for (auto& g : self->grabs_) {
      if (g.keycode != event->xkey.keycode || state != g.modifiers)
        continue;
      if (event->type == KeyRelease) {
        g.down = false;
      } else if (!g.down) {
        g.down = true;
        if (self->pressed_)
          self->pressed_(g.action);
      }
      return GDK_FILTER_REMOVE;
    }
    // A release whose modifiers were let go first still ends the press.
    if (event->type == KeyRelease)
      for (auto& g : self->grabs_)
        if (g.keycode == event->xkey.keycode)
          g.down = false;
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_;
  Display* xdisplay_;
  Window root_;
  HotkeyPressed pressed_;
  std::vector<Grab> grabs_;
};

}  // namespace

std::unique_ptr<HotkeyBackend> makeX11HotkeyBackend(GdkDisplay* display, HotkeyPressed pressed) {
  return std::make_unique<X11HotkeyBackend>(display, std::move(pressed));
}

}  // namespace sorabel::platform
