// The GlobalShortcuts portal client against a small fake portal on a private session bus.
#include "platform/gtk/portal_shortcuts.hpp"
#include "platform/host/accelerator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumabar::gtk {
namespace {

using namespace std::chrono_literals;

bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    return done();
}

GDBusConnection* connect() {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) throw std::runtime_error(error->message);
    return bus;
}

// Answers CreateSession and BindShortcuts as a portal does, through Request objects' Response
// signals, and emits Activated on demand.
class FakePortal {
  public:
    // What BindShortcuts lists back: all it was asked for, or nothing.
    bool binds_nothing = false;
    std::vector<std::string> asked; // "member argument-text"

    FakePortal() : bus_(connect()) {
        static const char xml[] =
            R"xml(<node><interface name="org.freedesktop.portal.GlobalShortcuts">
          <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
          <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
            <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        </interface></node>)xml";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable{call, nullptr, nullptr, {}};
        registration_ =
            g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                              node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        g_variant_unref(owned);
    }
    ~FakePortal() {
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }

    void activate(const std::string& session, const std::string& id) {
        g_dbus_connection_emit_signal(
            bus_, nullptr, "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.GlobalShortcuts", "Activated",
            g_variant_new("(osta{sv})", session.c_str(), id.c_str(), guint64{1}, nullptr), nullptr);
    }

    std::string session = "/org/freedesktop/portal/desktop/session/1_2/s";

  private:
    static std::string option(GVariant* options, const char* key) {
        const gchar* value = nullptr;
        return g_variant_lookup(options, key, "&s", &value) ? value : "";
    }

    // The request path a portal makes from the caller's name and its handle_token.
    static std::string request_path(const gchar* sender, const std::string& token) {
        std::string name = sender + 1;
        for (char& c : name)
            if (c == '.') c = '_';
        return "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
    }

    static void call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        gchar* text = g_variant_print(parameters, FALSE);
        self->asked.push_back(std::string(method) + " " + text);
        g_free(text);
        const bool create = std::string(method) == "CreateSession";
        GVariant* options = g_variant_get_child_value(parameters, create ? 0 : 3);
        const std::string path = request_path(sender, option(options, "handle_token"));
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));

        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (create) {
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(self->session.c_str()));
        } else {
            GVariant* asked = g_variant_get_child_value(parameters, 1);
            GVariant* listed = self->binds_nothing
                                   ? g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0)
                                   : asked;
            g_variant_builder_add(&results, "{sv}", "shortcuts", listed);
            g_variant_unref(asked);
        }
        g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request",
                                      "Response", g_variant_new("(ua{sv})", 0u, &results), nullptr);
    }

    GDBusConnection* bus_;
    guint registration_ = 0;
};

struct Bound {
    std::optional<Result<void>> done;
    int presses = 0;
};

TEST(PortalShortcuts, BindsThroughTheDesktopAndHearsItsPresses) {
    FakePortal portal;
    GDBusConnection* bus = connect();
    PortalShortcuts shortcuts(bus, "com.lumabar");
    Bound bound;
    shortcuts.bind(
        "CommandOrControl+Shift+Space", "Show the widget", "CTRL+SHIFT+space",
        [&] { ++bound.presses; }, [&](Result<void> r) { bound.done = r; });
    ASSERT_TRUE(iterate_until([&] { return bound.done.has_value(); }));
    ASSERT_TRUE(*bound.done) << bound.done->error().text;
    ASSERT_EQ(portal.asked.size(), 2u);
    EXPECT_TRUE(portal.asked[0].starts_with("CreateSession "));
    EXPECT_NE(portal.asked[1].find("'CommandOrControl+Shift+Space'"), std::string::npos);
    EXPECT_NE(portal.asked[1].find("'preferred_trigger': <'CTRL+SHIFT+space'>"), std::string::npos);

    portal.activate(portal.session, "CommandOrControl+Shift+Space");
    portal.activate("/org/freedesktop/portal/desktop/session/other",
                    "CommandOrControl+Shift+Space");
    portal.activate(portal.session, "Another");
    ASSERT_TRUE(iterate_until([&] { return bound.presses > 0; }));
    iterate_until([] { return false; }, 300ms);
    EXPECT_EQ(bound.presses, 1);

    shortcuts.forget("CommandOrControl+Shift+Space");
    portal.activate(portal.session, "CommandOrControl+Shift+Space");
    iterate_until([] { return false; }, 300ms);
    EXPECT_EQ(bound.presses, 1);
    g_object_unref(bus);
}

TEST(PortalShortcuts, AnEmptyBindOrNoPortalIsAFailure) {
    {
        FakePortal portal;
        portal.binds_nothing = true;
        GDBusConnection* bus = connect();
        PortalShortcuts shortcuts(bus, "com.lumabar");
        Bound bound;
        shortcuts.bind(
            "Alt+P", "x", "ALT+p", [] {}, [&](Result<void> r) { bound.done = r; });
        ASSERT_TRUE(iterate_until([&] { return bound.done.has_value(); }));
        ASSERT_FALSE(*bound.done);
        EXPECT_EQ(bound.done->error().text, "the portal bound no shortcut");
        g_object_unref(bus);
    }
    GDBusConnection* bus = connect();
    PortalShortcuts shortcuts(bus, "com.lumabar");
    Bound first, second;
    shortcuts.bind(
        "Alt+P", "x", "ALT+p", [] {}, [&](Result<void> r) { first.done = r; });
    shortcuts.bind(
        "Alt+Q", "x", "ALT+q", [] {}, [&](Result<void> r) { second.done = r; });
    ASSERT_TRUE(iterate_until([&] { return first.done && second.done; }));
    EXPECT_FALSE(*first.done);
    EXPECT_FALSE(*second.done);
    EXPECT_TRUE(first.done->error().text.starts_with("no global shortcuts portal"));
    g_object_unref(bus);
}

TEST(PortalShortcuts, TriggersAreWrittenInThePortalsNotation) {
    const struct {
        const char* accelerator;
        const char* trigger;
    } cases[] = {
        {"CommandOrControl+Shift+Space", "CTRL+SHIFT+space"},
        {"Alt+F5", "ALT+F5"},
        {"Super+Shift+a", "LOGO+SHIFT+a"},
        {"Ctrl+Return", "CTRL+Return"},
    };
    for (const auto& c : cases) {
        const auto trigger = host::to_portal_trigger(c.accelerator);
        ASSERT_TRUE(trigger) << c.accelerator;
        EXPECT_EQ(*trigger, c.trigger);
    }
    EXPECT_FALSE(host::to_portal_trigger("Shift+Nothing"));
}

} // namespace
} // namespace lumabar::gtk
