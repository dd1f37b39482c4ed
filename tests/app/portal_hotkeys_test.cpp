// Global hotkeys through the desktop portal, against a stand-in portal on a private D-Bus
// daemon the test starts: the bindings become one portal session with one shortcut per action
// (its preferred trigger the hotkey), a shortcut the portal does not bind is reported taken,
// the session's Activated signal is a press (another session's is not), new bindings close
// the old session, and a bus without the portal reports "none".
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/global_hotkeys.h"
#include "platform/hotkeys_portal.h"

namespace sorabel::platform {
namespace {

// The order of the interfaces matters: the portal class takes the first for its main object and
// the second for each session. Both GlobalShortcuts methods end with the options dictionary, which
// onCall relies on.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session"><method name="Close"/></interface>
</node>)xml";

// Runs the default context until `done` holds; false after a generous bound.
bool iterateUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    // Does not block, so the deadline is checked even when no event arrives; the 1 ms sleep keeps
    // the loop from using a full core.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// A private bus daemon for the test's life.
class PrivateBus {
 public:
  // Leaves address_ empty when the daemon cannot be started; the fixture's SetUp turns that into a
  // skip or a failure.
  PrivateBus() {
    dir_ = g_dir_make_tmp("sorabel-bus-XXXXXX", nullptr);
    const std::string listen = std::string("--address=unix:dir=") + dir_;
    // --nofork keeps pid_ the daemon's own process, which the destructor signals.
    // --print-address=1 sends the address to standard output, the pipe read below.
    const char* argv[] = {"dbus-daemon",       "--session",    "--nofork",
                          "--print-address=1", listen.c_str(), nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                  nullptr, nullptr, &pid_, nullptr, &out, nullptr, nullptr))
      return;
    std::string line;
    char c;
    // The read blocks until the daemon prints its address line, so the constructor does not return
    // before there is an address to connect to. End of file, as when the daemon exits early, also
    // ends the loop.
    while (read(out, &c, 1) == 1 && c != '\n')
      line += c;
    close(out);
    address_ = line;
  }
  ~PrivateBus() {
    // pid_ stays 0 if the start failed, and kill with 0 would signal the test's whole process
    // group.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      g_spawn_close_pid(pid_);
    }
    if (dir_) {
      g_autofree char* cmd = g_strdup_printf("rm -rf '%s'", dir_);
      (void)system(cmd);
      g_free(dir_);
    }
  }
  const std::string& address() const { return address_; }

  // Opens a new connection on each call, so the portal and the app get separate bus names like two
  // programs. Returns null on failure; otherwise the caller owns the reference and must release
  // it.
  GDBusConnection* connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

 private:
  char* dir_ = nullptr;
  GPid pid_ = 0;
  std::string address_;
};

// The stand-in portal: binds every shortcut whose trigger is not in `refused`.
class StandInPortal {
 public:
  explicit StandInPortal(GDBusConnection* bus) : bus_(bus) {
    info_ = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        &StandInPortal::onCall, &StandInPortal::onGet, nullptr, {}};
    // Calls are dispatched by the main context, so the portal answers only while a test iterates
    // it. `this` is passed as a plain pointer, so the portal has to outlive any iteration that can
    // deliver a call.
    g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop", info_->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply)
      g_variant_unref(reply);
  }
  ~StandInPortal() { g_dbus_node_info_unref(info_); }

  void activate(const std::string& session, const char* id) {
    // With no destination the signal is a broadcast, so the receiver has to tell sessions apart by
    // the path in it. The last null makes an empty a{sv} array.
    g_dbus_connection_emit_signal(
        bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.GlobalShortcuts",
        "Activated", g_variant_new("(osta{sv})", session.c_str(), id, guint64{0}, nullptr),
        nullptr);
  }

  // Holds triggers in the portal's spelling, CTRL+ALT+j, not the app's Ctrl+Alt+J.
  std::set<std::string> refused;
  std::vector<std::string> sessions;            // created, in order
  std::vector<std::string> closed;              // closed, in order
  std::map<std::string, std::string> triggers;  // id -> preferred trigger, newest bind

 private:
  static std::string sender(const gchar* name) {
    // A unique bus name such as ":1.42" becomes "1_42", because an object path element allows only
    // letters, digits and underscores.
    std::string s = name + 1;  // without ':'
    for (char& c : s)
      if (c == '.')
        c = '_';
    return s;
  }

  // Answers a request with code 0, success. The signal takes over the floating `results`, so the
  // caller does not release it.
  void respond(const std::string& path, GVariant* results) {
    g_dbus_connection_emit_signal(bus_, nullptr, path.c_str(), "org.freedesktop.portal.Request",
                                  "Response", g_variant_new("(u@a{sv})", 0u, results), nullptr);
  }

  static void onCall(GDBusConnection* bus, const gchar* from, const gchar* path, const gchar*,
                     const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                     gpointer data) {
    auto* self = static_cast<StandInPortal*>(data);
    const std::string base = "/org/freedesktop/portal/desktop";
    // Has to come before the options are read: Close has no parameters, so there is no last child
    // to take.
    if (g_strcmp0(method, "Close") == 0) {
      self->closed.push_back(path);
      g_dbus_method_invocation_return_value(call, nullptr);
      return;
    }
    // The options are the last argument of both remaining methods: index 0 of 1 for CreateSession,
    // 3 of 4 for BindShortcuts.
    GVariant* options = g_variant_get_child_value(params, g_variant_n_children(params) - 1);
    const char* token = "t";
    // "&s" borrows the text from `options`, so that variant is released only after the paths are
    // built. If the key is absent, the default token stays.
    g_variant_lookup(options, "handle_token", "&s", &token);
    const std::string request = base + "/request/" + self->sender(from) + "/" + token;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (g_strcmp0(method, "CreateSession") == 0) {
      const char* sessionToken = "s";
      g_variant_lookup(options, "session_handle_token", "&s", &sessionToken);
      const std::string session = base + "/session/" + self->sender(from) + "/" + sessionToken;
      self->sessions.push_back(session);
      // Gives the session its own object, so a later Close arrives in this same handler with the
      // session's path, which is what `closed` records.
      g_dbus_connection_register_object(bus, session.c_str(), self->info_->interfaces[1],
                                        &sessionVtable(), self, nullptr, nullptr);
      g_variant_builder_add(&results, "{sv}", "session_handle",
                            g_variant_new_string(session.c_str()));
    } else {
      GVariantBuilder bound;
      g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
      GVariant* shortcuts = g_variant_get_child_value(params, 1);
      GVariantIter iter;
      g_variant_iter_init(&iter, shortcuts);
      const char* id;
      GVariant* props;
      // The id is borrowed from `shortcuts`, but each `props` is a new reference and is released
      // in every round.
      while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
        const char* trigger = "";
        g_variant_lookup(props, "preferred_trigger", "&s", &trigger);
        self->triggers[id] = trigger;
        // A refused shortcut is just left out of the list, while the response still reports
        // success. The app has to notice the absence, and the test expects it to report "taken".
        if (!self->refused.contains(trigger))
          g_variant_builder_add(&bound, "(s@a{sv})", id, props);
        g_variant_unref(props);
      }
      g_variant_unref(shortcuts);
      g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
    }
    g_variant_unref(options);
    // The method reply goes out before the Response signal, so the caller has the request's path
    // by the time the result arrives.
    g_dbus_method_invocation_return_value(call, g_variant_new("(o)", request.c_str()));
    self->respond(request, g_variant_builder_end(&results));
  }

  static const GDBusInterfaceVTable& sessionVtable() {
    static const GDBusInterfaceVTable vtable = {&StandInPortal::onCall, nullptr, nullptr, {}};
    return vtable;
  }

  static GVariant* onGet(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GError**, gpointer) {
    return g_variant_new_uint32(1);
  }

  GDBusConnection* bus_;
  GDBusNodeInfo* info_ = nullptr;
};

struct Recorder {
  std::vector<std::string> reports;
  std::vector<HotkeyAction> presses;
};

// The callbacks keep a reference to `r`, so the recorder has to outlive the hotkeys. Both tests
// declare it first and reset the hotkeys before it goes out of scope.
std::shared_ptr<GlobalHotkeys> portalHotkeys(GDBusConnection* bus, Recorder& r) {
  auto hotkeys = GlobalHotkeys::create(
      [bus](HotkeyPressed pressed) { return makePortalHotkeyBackend(bus, std::move(pressed)); });
  hotkeys->connect({[&r](HotkeyAction a) { r.presses.push_back(a); },
                    [&r](std::string script) { r.reports.push_back(std::move(script)); }});
  return hotkeys;
}

class PortalHotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine without the daemon skips the tests, while one that has it but gets no address
    // fails them. `bus` is a member, so its start was already tried before this runs.
    if (!g_find_program_in_path("dbus-daemon"))
      GTEST_SKIP() << "dbus-daemon is not installed (tools/setup installs it)";
    ASSERT_FALSE(bus.address().empty()) << "the private bus did not start";
  }
  PrivateBus bus;
};

TEST_F(PortalHotkeys, BindsReportsAndDeliversPressesOfItsOwnSession) {
  GDBusConnection* portalBus = bus.connect();
  GDBusConnection* appBus = bus.connect();
  ASSERT_TRUE(portalBus && appBus);
  StandInPortal portal(portalBus);
  portal.refused = {"CTRL+ALT+j"};
  Recorder r;
  auto hotkeys = portalHotkeys(appBus, r);
  // Waiting for the first, empty report before binding fixes the count, so the reports for the two
  // sets of bindings are numbers 2 and 3.
  ASSERT_TRUE(iterateUntil([&] { return r.reports.size() == 1; }));
  EXPECT_EQ(r.reports[0], R"(SR.onHotkeys({"backend":"portal","keys":{}}))");

  hotkeys->apply({{HotkeyAction::Skip, "Ctrl+Alt+K"}, {HotkeyAction::Mute, "Ctrl+Alt+J"}});
  ASSERT_TRUE(iterateUntil([&] { return r.reports.size() == 2; }));
  EXPECT_EQ(r.reports[1], R"(SR.onHotkeys({"backend":"portal","keys":{)"
                          R"("mute":{"key":"Ctrl+Alt+J","state":"taken"},)"
                          R"("skip":{"key":"Ctrl+Alt+K","state":"active"}}}))");
  EXPECT_EQ(portal.triggers,
            (std::map<std::string, std::string>{{"mute", "CTRL+ALT+j"}, {"skip", "CTRL+ALT+k"}}));
  ASSERT_EQ(portal.sessions.size(), 1u);

  // Both signals carry the id "skip", so only the session path differs. If the foreign one counted
  // too, a second Skip would take the place where Replay is expected below.
  portal.activate("/org/freedesktop/portal/desktop/session/other/x", "skip");
  portal.activate(portal.sessions[0], "skip");
  ASSERT_TRUE(iterateUntil([&] { return !r.presses.empty(); }));
  EXPECT_EQ(r.presses, std::vector<HotkeyAction>{HotkeyAction::Skip});

  // The same bindings again change nothing; new ones replace the session.
  hotkeys->apply({{HotkeyAction::Skip, "Ctrl+Alt+K"}, {HotkeyAction::Mute, "Ctrl+Alt+J"}});
  // The repeated bindings must produce no report: if they did, the third report would list mute
  // and skip instead of replay, and the session count could exceed two.
  hotkeys->apply({{HotkeyAction::Replay, "F8"}});
  ASSERT_TRUE(iterateUntil([&] { return r.reports.size() == 3; }));
  EXPECT_EQ(r.reports[2], R"(SR.onHotkeys({"backend":"portal","keys":{)"
                          R"("replay":{"key":"F8","state":"active"}}}))");
  ASSERT_EQ(portal.sessions.size(), 2u);
  ASSERT_TRUE(iterateUntil([&] { return portal.closed.size() == 1; }));
  EXPECT_EQ(portal.closed[0], portal.sessions[0]);
  // Sent before the valid press on the same connection, so it arrives first. If it still counted,
  // presses[1] would be Skip and not Replay.
  portal.activate(portal.sessions[0], "skip");  // the closed session's key does nothing now
  portal.activate(portal.sessions[1], "replay");
  ASSERT_TRUE(iterateUntil([&] { return r.presses.size() == 2; }));
  EXPECT_EQ(r.presses[1], HotkeyAction::Replay);

  // The hotkeys go first, while the connection they were given, the portal and the recorder still
  // exist.
  hotkeys.reset();
  g_object_unref(appBus);
  g_object_unref(portalBus);
}

TEST_F(PortalHotkeys, ABusWithoutThePortalReportsNone) {
  GDBusConnection* appBus = bus.connect();
  ASSERT_TRUE(appBus);
  Recorder r;
  auto hotkeys = portalHotkeys(appBus, r);
  hotkeys->apply({{HotkeyAction::Skip, "Ctrl+Alt+K"}});
  // Waits for a report that names "skip" rather than for a number of reports, since one without
  // keys may come first.
  ASSERT_TRUE(iterateUntil(
      [&] { return !r.reports.empty() && r.reports.back().find("skip") != std::string::npos; }));
  EXPECT_EQ(r.reports.back(), R"(SR.onHotkeys({"backend":"none","keys":{)"
                              R"("skip":{"key":"Ctrl+Alt+K","state":"unsupported"}}}))");
  hotkeys.reset();
  g_object_unref(appBus);
}

}  // namespace
}  // namespace sorabel::platform
