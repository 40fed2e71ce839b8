// The GlobalShortcuts portal client against a small fake portal on a private session bus.
#include "platform/gtk/portal_shortcuts.hpp"
#include "platform/host/accelerator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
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

// Waits until everything the portal sent this connection before now has been handled: its answer
// to a question of ours comes after it, and is dispatched after it.
bool caught_up(GDBusConnection* bus) {
    auto answered = std::make_shared<bool>(false);
    g_dbus_connection_call(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<bool>> done(static_cast<std::shared_ptr<bool>*>(data));
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            **done = reply != nullptr;
            if (reply) g_variant_unref(reply);
        },
        new std::shared_ptr<bool>(answered));
    return iterate_until([&] { return *answered; });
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
// signals, and emits Activated on demand. Either as the specification has it (shortcuts bound by
// BindShortcuts alone), or as KDE Plasma 5.27's portal does: shortcuts bound from CreateSession's
// options and listed in its answer, BindShortcuts only opening the desktop's settings.
class FakePortal {
  public:
    enum class Form { Specified, AtCreation };
    Form form = Form::Specified;
    // What a bind lists back: all it was asked for, or nothing.
    bool binds_nothing = false;
    std::vector<std::string> asked; // "member argument-text"

    explicit FakePortal(Form form = Form::Specified) : form(form), bus_(connect()) {
        static const char xml[] =
            R"xml(<node><interface name="org.freedesktop.portal.GlobalShortcuts">
          <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
          <method name="BindShortcuts"><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
            <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
        </interface><interface name="org.freedesktop.portal.Session"><method name="Close"/></interface></node>)xml";
        node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        registration_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/portal/desktop",
                                                          node_->interfaces[0], &vtable, this,
                                                          nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        g_variant_unref(owned);
    }
    ~FakePortal() {
        for (const auto& [path, id] : sessions_)
            g_dbus_connection_unregister_object(bus_, id);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_dbus_node_info_unref(node_);
    }

    void activate(const std::string& session_path, const std::string& id) {
        g_dbus_connection_emit_signal(
            bus_, nullptr, "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.GlobalShortcuts", "Activated",
            g_variant_new("(osta{sv})", session_path.c_str(), id.c_str(), guint64{1}, nullptr),
            nullptr);
    }

    std::string session; // the last one created

  private:
    static std::string option(GVariant* options, const char* key) {
        const gchar* value = nullptr;
        return g_variant_lookup(options, key, "&s", &value) ? value : "";
    }

    // The path a portal makes from the caller's name and a token.
    static std::string path_of(const char* kind, const gchar* sender, const std::string& token) {
        std::string name = sender + 1;
        for (char& c : name)
            if (c == '.') c = '_';
        return std::string("/org/freedesktop/portal/desktop/") + kind + "/" + name + "/" + token;
    }

    static void call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar*,
                     const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                     gpointer data) {
        auto* self = static_cast<FakePortal*>(data);
        gchar* text = g_variant_print(parameters, FALSE);
        self->asked.push_back(std::string(method) + " " + text);
        g_free(text);
        if (std::string(method) == "Close") {
            self->asked.back() += path;
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        const bool create = std::string(method) == "CreateSession";
        GVariant* options = g_variant_get_child_value(parameters, create ? 0 : 3);
        const std::string request = path_of("request", sender, option(options, "handle_token"));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));

        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        GVariant* asked = create ? g_variant_lookup_value(options, "shortcuts", nullptr)
                                 : g_variant_get_child_value(parameters, 1);
        if (create) {
            self->session = path_of("session", sender, option(options, "session_handle_token"));
            // A session made anew with the same token takes the same place.
            if (!self->sessions_.contains(self->session))
                self->sessions_[self->session] = g_dbus_connection_register_object(
                    bus, self->session.c_str(), self->node_->interfaces[1], &vtable, self, nullptr,
                    nullptr);
            g_variant_builder_add(&results, "{sv}", "session_handle",
                                  g_variant_new_string(self->session.c_str()));
        }
        const bool lists = create == (self->form == Form::AtCreation);
        if (lists) {
            GVariant* listed = self->binds_nothing || !asked
                                   ? g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0)
                                   : asked;
            g_variant_builder_add(&results, "{sv}", "shortcuts", listed);
        }
        if (asked) g_variant_unref(asked);
        g_variant_unref(options);
        g_dbus_connection_emit_signal(bus, sender, request.c_str(),
                                      "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", 0u, &results), nullptr);
    }

    static constexpr GDBusInterfaceVTable vtable{call, nullptr, nullptr, {}};

    GDBusConnection* bus_;
    GDBusNodeInfo* node_ = nullptr;
    guint registration_ = 0;
    std::map<std::string, guint> sessions_;
};

struct Bound {
    std::optional<Result<void>> done;
    int presses = 0;
};

// The program's side: a connection of its own and the portal client on it.
struct Client {
    GDBusConnection* bus = connect();
    PortalShortcuts shortcuts{bus, "com.lumabar"};
    ~Client() { g_object_unref(bus); } // the client holds a reference of its own

    void bind(const char* id, const char* trigger, Bound& bound,
              const char* description = "Show the widget") {
        shortcuts.bind(
            id, description, trigger, [&bound] { ++bound.presses; },
            [&bound](Result<void> r) { bound.done = r; });
    }
};

constexpr FakePortal::Form both_forms[] = {FakePortal::Form::Specified,
                                           FakePortal::Form::AtCreation};

const char* name_of(FakePortal::Form form) {
    return form == FakePortal::Form::Specified ? "specified" : "at creation";
}

// The members the portal was asked, in order.
std::vector<std::string> members(const FakePortal& portal) {
    std::vector<std::string> found;
    for (const auto& asked : portal.asked)
        found.push_back(asked.substr(0, asked.find(' ')));
    return found;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(PortalShortcuts, BindsThroughTheDesktopAndHearsItsPresses) {
    for (const auto form : both_forms) {
        SCOPED_TRACE(name_of(form));
        FakePortal portal(form);
        Client client;
        Bound bound;
        client.bind("CommandOrControl+Shift+Space", "CTRL+SHIFT+space", bound);
        ASSERT_TRUE(iterate_until([&] { return bound.done.has_value(); }));
        ASSERT_TRUE(*bound.done) << bound.done->error().text;
        // Asked for in the session's options too, where KDE Plasma 5.27 looks; bound once.
        const std::vector<std::string> expected =
            form == FakePortal::Form::Specified
                ? std::vector<std::string>{"CreateSession", "BindShortcuts"}
                : std::vector<std::string>{"CreateSession"};
        ASSERT_EQ(members(portal), expected);
        EXPECT_NE(portal.asked[0].find("'session_handle_token': <'lumabar'>"), std::string::npos);
        for (const auto& asked : portal.asked) {
            EXPECT_EQ(count(asked, "'CommandOrControl+Shift+Space'"), 1u) << asked;
            EXPECT_NE(asked.find("'preferred_trigger': <'CTRL+SHIFT+space'>"), std::string::npos);
        }

        portal.activate(portal.session, "CommandOrControl+Shift+Space");
        portal.activate("/org/freedesktop/portal/desktop/session/other",
                        "CommandOrControl+Shift+Space");
        portal.activate(portal.session, "Another");
        ASSERT_TRUE(caught_up(client.bus));
        EXPECT_EQ(bound.presses, 1);

        client.shortcuts.forget("CommandOrControl+Shift+Space");
        portal.activate(portal.session, "CommandOrControl+Shift+Space");
        ASSERT_TRUE(caught_up(client.bus));
        EXPECT_EQ(bound.presses, 1);
    }
}

// A new shortcut while the first is held (the Preferences page's change): the portal is asked for
// both, each once; where it binds only at creation, the session is ended and made anew.
TEST(PortalShortcuts, ASecondBindKeepsTheFirstAndAsksForEachOnce) {
    for (const auto form : both_forms) {
        SCOPED_TRACE(name_of(form));
        FakePortal portal(form);
        Client client;
        Bound first, second;
        client.bind("Alt+P", "ALT+p", first);
        client.bind("Alt+Q", "ALT+q", second);
        ASSERT_TRUE(iterate_until([&] { return first.done && second.done; }));
        ASSERT_TRUE(*first.done) << first.done->error().text;
        ASSERT_TRUE(*second.done) << second.done->error().text;
        const std::vector<std::string> expected =
            form == FakePortal::Form::Specified
                ? std::vector<std::string>{"CreateSession", "BindShortcuts", "BindShortcuts"}
                : std::vector<std::string>{"CreateSession", "Close", "CreateSession"};
        ASSERT_EQ(members(portal), expected);
        if (form == FakePortal::Form::AtCreation) {
            EXPECT_TRUE(portal.asked[1].ends_with(portal.session)) << portal.asked[1];
        }
        const std::string& last = portal.asked.back();
        EXPECT_EQ(count(last, "'Alt+P'"), 1u) << last;
        EXPECT_EQ(count(last, "'Alt+Q'"), 1u) << last;

        portal.activate(portal.session, "Alt+P");
        portal.activate(portal.session, "Alt+Q");
        ASSERT_TRUE(iterate_until([&] { return first.presses == 1 && second.presses == 1; }));
        client.shortcuts.forget("Alt+P");
        portal.activate(portal.session, "Alt+P");
        portal.activate(portal.session, "Alt+Q");
        ASSERT_TRUE(iterate_until([&] { return second.presses == 2; }));
        EXPECT_EQ(first.presses, 1);
    }
}

TEST(PortalShortcuts, AnEmptyBindOrNoPortalIsAFailure) {
    for (const auto form : both_forms) {
        SCOPED_TRACE(name_of(form));
        FakePortal portal(form);
        portal.binds_nothing = true;
        Client client;
        Bound bound;
        client.bind("Alt+P", "ALT+p", bound);
        ASSERT_TRUE(iterate_until([&] { return bound.done.has_value(); }));
        ASSERT_FALSE(*bound.done);
        EXPECT_EQ(bound.done->error().text, "the portal bound no shortcut");
        // An empty answer at creation is final: KDE Plasma 5.27's BindShortcuts would open its
        // settings, not bind.
        if (form == FakePortal::Form::AtCreation) {
            EXPECT_EQ(members(portal), std::vector<std::string>{"CreateSession"});
        }
    }
    Client client;
    Bound first, second;
    client.bind("Alt+P", "ALT+p", first);
    client.bind("Alt+Q", "ALT+q", second);
    ASSERT_TRUE(iterate_until([&] { return first.done && second.done; }));
    EXPECT_FALSE(*first.done);
    EXPECT_FALSE(*second.done);
    EXPECT_TRUE(first.done->error().text.starts_with("no global shortcuts portal"));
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
