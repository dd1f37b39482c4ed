/*
 * Grabs hotkeys through the desktop portal in a chain of asynchronous D-Bus calls. Getting the bus
 * and probing the interface settle availability_; until then a grab waits in pending_, where a
 * later one replaces it. Each run then closes the old session, creates a new one and binds the
 * active shortcuts in it, and the portal's answer fills in the reports. Every step carries the
 * generation of its grab, so answers to a superseded grab are dropped. Reply callbacks hold weak
 * references and do nothing for the object once it is gone.
 */
#include "platform/hotkeys_portal.h"

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace sorabel::platform {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// What the desktop's dialog lists each shortcut as.
const char* describe(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Skip:
      return "Sorabel: lewati alert dan suara / skip the alert and its speech";
    case HotkeyAction::Pause:
      return "Sorabel: tahan atau lanjutkan alert / hold or resume alerts";
    case HotkeyAction::Mute:
      return "Sorabel: bisukan baca teks / mute speech";
    case HotkeyAction::Replay:
      return "Sorabel: putar ulang alert terakhir / replay the last alert";
  }
  return "Sorabel";
}

using Response = std::function<void(guint32 code, GVariant* results)>;

class PortalHotkeys : public std::enable_shared_from_this<PortalHotkeys> {
 public:
  explicit PortalHotkeys(HotkeyPressed pressed) : pressed_(std::move(pressed)) {}

  // The session is closed while bus_ is still held, and the Activated subscription must go because
  // it carries a bare pointer to this object.
  ~PortalHotkeys() {
    if (!bus_)
      return;
    closeSession();
    if (activated_)
      g_dbus_connection_signal_unsubscribe(bus_, activated_);
    g_object_unref(bus_);
  }

  void start(GDBusConnection* connection) {
    if (connection) {
      // useBus() takes over one reference: here an added one, in onBus() the one g_bus_get_finish
      // returns.
      useBus(G_DBUS_CONNECTION(g_object_ref(connection)));
      return;
    }
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &PortalHotkeys::onBus, weakSelf());
  }

  // Raising the generation first makes every answer still under way stale. A grab that was still
  // waiting is overwritten and its done never runs.
  void grab(PreparedHotkeys prepared, HotkeyBackend::Done done) {
    ++generation_;
    pending_ = Pending{std::move(prepared), std::move(done)};
    if (availability_ != Availability::Unknown)
      run();
  }

 private:
  enum class Availability { Unknown, Yes, No };
  struct Pending {
    PreparedHotkeys prepared;
    HotkeyBackend::Done done;
  };

  // A heap-held weak reference for a GLib callback's user data; the callback frees it.
  std::weak_ptr<PortalHotkeys>* weakSelf() {
    return new std::weak_ptr<PortalHotkeys>(weak_from_this());
  }
  // Frees the heap cell whether or not the object still lives. The strong reference returned keeps
  // the object alive for the rest of the callback; null means it is gone.
  static std::shared_ptr<PortalHotkeys> take(gpointer data) {
    auto* weak = static_cast<std::weak_ptr<PortalHotkeys>*>(data);
    auto self = weak->lock();
    delete weak;
    return self;
  }

  static void onBus(GObject*, GAsyncResult* result, gpointer data) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    auto self = take(data);
    // The finish call above has to come first even when the object is gone, as the bus reference
    // it returns must be released.
    if (!self) {
      if (bus)
        g_object_unref(bus);
      return;
    }
    if (!bus) {
      self->settle(Availability::No);
      return;
    }
    self->useBus(bus);
  }

  void useBus(GDBusConnection* bus) {
    bus_ = bus;
    activated_ = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, kShortcutsInterface, "Activated", kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &PortalHotkeys::onActivated, this, nullptr);
    // The version property serves as a probe: a desktop without this interface answers with an
    // error.
    g_dbus_connection_call(bus_, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kShortcutsInterface, "version"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           &PortalHotkeys::onVersion, weakSelf());
  }

  static void onVersion(GObject* source, GAsyncResult* result, gpointer data) {
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    auto self = take(data);
    if (reply)
      g_variant_unref(reply);
    // After the unref, reply is only a yes-or-no flag; the version number itself is not looked at.
    if (self)
      self->settle(reply ? Availability::Yes : Availability::No);
  }

  // Starts the grab that arrived before the answer was known, if there was one; later grabs run
  // straight from grab().
  void settle(Availability availability) {
    availability_ = availability;
    if (pending_)
      run();
  }

  void run() {
    // The job leaves pending_ before anything is called, so a done that calls grab() again finds
    // the slot free and its new job is not wiped.
    Pending job = std::move(*pending_);
    pending_.reset();
    if (availability_ == Availability::No) {
      makeNoHotkeyBackend()->grab(std::move(job.prepared), std::move(job.done));
      return;
    }
    // Done even when nothing is left to bind: closing the session is what releases the earlier
    // shortcuts.
    closeSession();
    bool any = false;
    for (const auto& r : job.prepared.reports)
      any = any || r.state == HotkeyState::Active;
    // With no active binding no session is opened, and the reports go back as they came.
    if (!any) {
      job.done("portal", std::move(job.prepared.reports));
      return;
    }
    createSession(generation_, std::move(job));
  }

  // The request object a call with `token` answers on, as the portal documents it.
  std::string requestPath(const std::string& token) const {
    // The bus name ":1.42" becomes "1_42", so the first request listens at
    // "/org/freedesktop/portal/desktop/request/1_42/sorabel_hk1".
    std::string sender = g_dbus_connection_get_unique_name(bus_);
    if (!sender.empty() && sender[0] == ':')
      sender.erase(0, 1);
    for (char& c : sender)
      if (c == '.')
        c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
  }

  // One counter serves both prefixes, so no number repeats: the first full grab uses sorabel_hk1,
  // sorabel_session2 and sorabel_hk3.
  std::string nextToken(const char* prefix) { return prefix + std::to_string(++tokens_); }

  // Listens for the Response of the request at `path` (before the call is made, so it cannot
  // be missed); the subscription ends with the first one.
  void awaitResponse(const std::string& path, Response response) {
    struct Wait {
      std::weak_ptr<PortalHotkeys> self;
      Response response;
      guint id = 0;
    };
    auto* wait = new Wait{weak_from_this(), std::move(response)};
    // The id can be stored after subscribing because signals are delivered later by the main loop,
    // not from within this call.
    wait->id = g_dbus_connection_signal_subscribe(
        bus_, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          // A malformed signal is ignored and the subscription stays in place.
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
            return;
          guint32 code = 2;
          GVariant* results = nullptr;
          g_variant_get(parameters, "(u@a{sv})", &code, &results);
          // Everything needed later is taken out of w before the unsubscribe gives it up. The
          // alive test matters because the response handlers capture a bare this.
          Response response = std::move(w->response);
          const bool alive = !w->self.expired();
          g_dbus_connection_signal_unsubscribe(bus, w->id);  // frees w
          if (alive)
            response(code, results);
          g_variant_unref(results);
        },
        wait, [](gpointer data) { delete static_cast<Wait*>(data); });
  }

  // A call whose failure settles the job as every shortcut refused.
  void callPortal(const char* method, GVariant* parameters, std::shared_ptr<Pending> job,
                  std::uint64_t generation) {
    struct Call {
      std::weak_ptr<PortalHotkeys> self;
      std::shared_ptr<Pending> job;
      std::uint64_t generation;
    };
    g_dbus_connection_call(
        bus_, kPortalName, kPortalPath, kShortcutsInterface, method, parameters,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<Call*>(data);
          GError* error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          // A successful reply carries only the request's path; the real outcome arrives in the
          // Response signal, so nothing is settled here.
          if (reply)
            g_variant_unref(reply);
          auto self = call->self.lock();
          if (error) {
            g_error_free(error);
            // A failed call of a superseded grab must not report, as the newer grab does that.
            if (self && call->generation == self->generation_)
              refuseAll(*call->job);
          }
          delete call;
        },
        new Call{weak_from_this(), std::move(job), generation});
  }

  static void refuseAll(Pending& job) {
    for (auto& r : job.prepared.reports)
      if (r.state == HotkeyState::Active)
        r.state = HotkeyState::Taken;
    // The job is shared by the call's failure path and the Response handler. Emptying done before
    // calling it means that whichever comes first reports, and the other finds nothing to call.
    if (job.done)
      std::exchange(job.done, nullptr)("portal", std::move(job.prepared.reports));
  }

  void createSession(std::uint64_t generation, Pending job) {
    // Shared because both the Response handler and the call's own callback need the job, and
    // either may finish last.
    auto shared = std::make_shared<Pending>(std::move(job));
    const std::string token = nextToken("sorabel_hk");
    const std::string sessionToken = nextToken("sorabel_session");
    awaitResponse(requestPath(token), [this, generation, shared](guint32 code, GVariant* results) {
      const char* handle = nullptr;
      if (code == 0)
        g_variant_lookup(results, "session_handle", "&s", &handle);
      if (generation != generation_) {  // overtaken: the session is not wanted any more
        // session_ never recorded this handle, so closeSession() could not reach it; it has to be
        // closed here.
        if (handle)
          closeSessionAt(handle);
        return;
      }
      // Reached when the request was refused or cancelled, or when its results hold no handle.
      if (!handle) {
        refuseAll(*shared);
        return;
      }
      // Copied, because handle points into results, which is released after this handler. It must
      // be set before bindShortcuts(), which sends session_ to the portal.
      session_ = handle;
      bindShortcuts(generation, shared);
    });
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(sessionToken.c_str()));
    // g_variant_new consumes the builder's contents, so the builder needs no clearing.
    callPortal("CreateSession", g_variant_new("(a{sv})", &options), shared, generation);
  }

  void bindShortcuts(std::uint64_t generation, std::shared_ptr<Pending> job) {
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (std::size_t i = 0; i < job->prepared.reports.size(); ++i) {
      const auto& r = job->prepared.reports[i];
      // Only active reports are bound. The index i pairs each report with its parsed key, and
      // parsed[i] must hold a value for every active one, as it is dereferenced below.
      if (r.state != HotkeyState::Active)
        continue;
      GVariantBuilder props;
      g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
      g_variant_builder_add(&props, "{sv}", "description",
                            g_variant_new_string(describe(r.action)));
      g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                            g_variant_new_string(portalTrigger(*job->prepared.parsed[i]).c_str()));
      // The action's name is the shortcut's id; the bind results and the Activated signal are
      // matched by it. The temporary string lasts through the call, which copies the text.
      g_variant_builder_add(&shortcuts, "(sa{sv})", std::string(hotkeyActionName(r.action)).c_str(),
                            &props);
    }
    const std::string token = nextToken("sorabel_hk");
    awaitResponse(requestPath(token), [this, generation, job](guint32 code, GVariant* results) {
      // The run that overtook this one has already closed the session through session_, so nothing
      // is left to undo.
      if (generation != generation_)
        return;
      std::set<std::string> bound;
      // A non-zero code leaves the bound set empty, which turns every active report into Taken.
      GVariant* list =
          code == 0 ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                    : nullptr;
      if (list) {
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const char* id = nullptr;
        GVariant* props = nullptr;
        // id is borrowed from list and copied into the set, while props is a new reference each
        // round and has to be released.
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
          bound.insert(id);
          g_variant_unref(props);
        }
        g_variant_unref(list);
      }
      // If Skip and Mute were requested and only Skip came back, Skip stays Active and Mute
      // becomes Taken.
      for (auto& r : job->prepared.reports)
        if (r.state == HotkeyState::Active &&
            !bound.contains(std::string(hotkeyActionName(r.action))))
          r.state = HotkeyState::Taken;
      if (job->done)
        std::exchange(job->done, nullptr)("portal", std::move(job->prepared.reports));
    });
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    callPortal("BindShortcuts",
               g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), job,
               generation);
  }

  // Sent without a callback: no reply is awaited and nothing refers back to this object, so the
  // destructor can use it too.
  void closeSessionAt(const std::string& handle) {
    g_dbus_connection_call(bus_, kPortalName, handle.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }

  void closeSession() {
    if (session_.empty())
      return;
    closeSessionAt(session_);
    session_.clear();
  }

  static void onActivated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalHotkeys*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
      return;
    const char* session = nullptr;
    const char* id = nullptr;
    // The "&" formats borrow both strings from parameters; the two null pointers skip the
    // timestamp and the options.
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    // Drops presses that belong to another session, such as a late one from a session just closed.
    if (self->session_.empty() || self->session_ != session)
      return;
    // An id that names no known action is ignored.
    if (auto action = hotkeyActionNamed(id); action && self->pressed_)
      self->pressed_(*action);
  }

  HotkeyPressed pressed_;
  GDBusConnection* bus_ = nullptr;
  guint activated_ = 0;
  Availability availability_ = Availability::Unknown;
  // Filled by grab() and emptied by run(); it stays filled only while availability_ is Unknown.
  std::optional<Pending> pending_;
  std::string session_;  // the bound session's handle; empty when none
  // The newest grab's number; a step whose captured number differs has been overtaken.
  std::uint64_t generation_ = 0;
  std::uint64_t tokens_ = 0;
};

// Lets the caller own the backend through a unique_ptr while the working object lives in a
// shared_ptr, which its weak references need.
class PortalHotkeyBackend final : public HotkeyBackend {
 public:
  PortalHotkeyBackend(GDBusConnection* connection, HotkeyPressed pressed)
      : impl_(std::make_shared<PortalHotkeys>(std::move(pressed))) {
    // Called after make_shared has finished, because weak_from_this() is still empty inside the
    // constructor of PortalHotkeys.
    impl_->start(connection);
  }
  void grab(PreparedHotkeys prepared, Done done) override {
    impl_->grab(std::move(prepared), std::move(done));
  }

 private:
  std::shared_ptr<PortalHotkeys> impl_;
};

}  // namespace

std::unique_ptr<HotkeyBackend> makePortalHotkeyBackend(GDBusConnection* connection,
                                                       HotkeyPressed pressed) {
  return std::make_unique<PortalHotkeyBackend>(connection, std::move(pressed));
}

}  // namespace sorabel::platform
