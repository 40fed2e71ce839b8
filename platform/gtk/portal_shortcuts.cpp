#include "portal_shortcuts.hpp"

#include <deque>
#include <map>
#include <optional>

namespace lumabar::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* session_token = "lumabar";
// A portal may ask the user before it answers.
constexpr int portal_timeout_ms = 120'000;

using Weak = std::weak_ptr<PortalShortcuts::State>;

void forget_weak(gpointer data) {
    delete static_cast<Weak*>(data);
}

// Where the portal will publish the request made with `token` by this connection.
std::string request_path(GDBusConnection* bus, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.') c = '_';
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

} // namespace

struct PortalShortcuts::State : std::enable_shared_from_this<State> {
    struct Shortcut {
        std::string id;
        std::string description;
        std::string trigger;
    };
    struct Bind {
        Shortcut shortcut;
        std::function<void()> on_press;
        Done done;
    };
    struct Heard {
        Shortcut shortcut;
        std::function<void()> on_press;
    };

    GDBusConnection* bus = nullptr;
    std::string app_id;
    unsigned tokens = 0;
    enum class Session { None, Ready, Failed } session = Session::None;
    // The portal answered CreateSession with the shortcuts it bound (KDE Plasma 5.27): its
    // BindShortcuts binds nothing and opens the desktop's settings instead, so it is never sent.
    bool binds_at_creation = false;
    std::string session_handle;
    std::string session_error;
    std::deque<Bind> queue; // the first is being bound while `binding`
    bool binding = false;
    std::map<std::string, Heard> heard;
    guint activated = 0;

    ~State() {
        if (activated) g_dbus_connection_signal_unsubscribe(bus, activated);
        g_object_unref(bus);
    }

    std::string token() { return "lumabar" + std::to_string(++tokens); }

    using Response = std::function<void(Result<GVariant*>)>; // the results a{sv}, borrowed

    // Calls a portal method that answers through a Request object's Response signal.
    void request(const char* method, GVariant* parameters, const std::string& token,
                 Response on_response) {
        struct Pending {
            Weak state;
            Response on_response;
            guint signal = 0;
            bool answered = false;
        };
        auto* pending = new Pending{weak_from_this(), std::move(on_response)};
        // Subscribed before the call, so the answer cannot come first.
        pending->signal = g_dbus_connection_signal_subscribe(
            bus, portal_name, request_interface, "Response", request_path(bus, token).c_str(),
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                if (p->answered) return;
                p->answered = true;
                g_dbus_connection_signal_unsubscribe(connection, p->signal);
                guint32 code = 2;
                GVariant* results = nullptr;
                if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
                    g_variant_get(parameters, "(u@a{sv})", &code, &results);
                if (p->state.lock()) {
                    if (code == 0 && results)
                        p->on_response(results);
                    else
                        p->on_response(fail(code == 1 ? "the user declined the shortcut"
                                                      : "the portal refused the shortcut"));
                }
                if (results) g_variant_unref(results);
            },
            pending, +[](gpointer data) { delete static_cast<Pending*>(data); });
        g_dbus_connection_call(
            bus, portal_name, portal_path, shortcuts_interface, method, parameters,
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, portal_timeout_ms, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* p = static_cast<Pending*>(data);
                GError* error = nullptr;
                GVariant* reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (reply) return g_variant_unref(reply);
                const std::string text = error->message;
                g_error_free(error);
                if (p->answered) return;
                p->answered = true;
                const bool alive = static_cast<bool>(p->state.lock());
                auto on_response = p->on_response;
                // Unsubscribing frees p.
                g_dbus_connection_signal_unsubscribe(G_DBUS_CONNECTION(source), p->signal);
                if (alive) on_response(fail("no global shortcuts portal: " + text));
            },
            pending);
    }

    // Every shortcut still heard and the one being bound, as a{sv}-described list.
    GVariant* shortcut_list() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
        auto add = [&](const Shortcut& shortcut) {
            GVariantBuilder properties;
            g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&properties, "{sv}", "description",
                                  g_variant_new_string(shortcut.description.c_str()));
            g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                                  g_variant_new_string(shortcut.trigger.c_str()));
            g_variant_builder_add(&list, "(s@a{sv})", shortcut.id.c_str(),
                                  g_variant_builder_end(&properties));
        };
        const Shortcut& asked = queue.front().shortcut;
        for (const auto& [id, one] : heard)
            if (id != asked.id) add(one.shortcut);
        add(asked);
        return g_variant_builder_end(&list);
    }

    void next() {
        binding = !queue.empty();
        if (!binding) return;
        switch (session) {
        case Session::None:
            return create_session();
        case Session::Failed:
            return finish(fail(session_error));
        case Session::Ready:
            if (binds_at_creation) {
                // Ended first, so the new session may take the same place (and, on KDE Plasma
                // 5.27, the same component in its shortcut settings).
                g_dbus_connection_call(bus, portal_name, session_handle.c_str(),
                                       "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                                       nullptr);
                return create_session();
            }
            return bind_shortcuts();
        }
    }

    // Ends the bind in front: bound when the portal's `results` list its id.
    void finish(Result<GVariant*> results) {
        Bind bind = std::move(queue.front());
        queue.pop_front();
        Result<void> outcome;
        if (!results) {
            outcome = std::unexpected(results.error());
        } else if (!lists(*results, bind.shortcut.id)) {
            outcome = fail("the portal bound no shortcut");
        } else {
            heard[bind.shortcut.id] = {bind.shortcut, std::move(bind.on_press)};
        }
        bind.done(std::move(outcome));
        next();
    }

    static bool lists(GVariant* results, const std::string& id) {
        GVariant* list = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
        if (!list) return false;
        bool found = false;
        GVariantIter iter;
        g_variant_iter_init(&iter, list);
        const gchar* listed = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &listed, nullptr))
            if (id == listed) found = true;
        g_variant_unref(list);
        return found;
    }

    void create_session() {
        // Listening before asking: a portal that binds at creation may hear a press at once, and
        // the bus must know of this connection's interest before the portal sends it.
        if (!activated) listen();
        // Tells a host portal which desktop entry this program is; older portals lack it.
        g_dbus_connection_call(bus, portal_name, portal_path,
                               "org.freedesktop.host.portal.Registry", "Register",
                               g_variant_new("(sa{sv})", app_id.c_str(), nullptr), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
        const std::string handle_token = token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(handle_token.c_str()));
        // One name for the program's session: KDE Plasma 5.27 files its shortcuts under it.
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(session_token));
        // Ignored by a portal that binds only through BindShortcuts.
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcut_list());
        request("CreateSession", g_variant_new("(a{sv})", &options), handle_token,
                [weak = weak_from_this()](Result<GVariant*> results) {
                    auto self = weak.lock();
                    if (!self) return;
                    std::optional<std::string> handle;
                    if (results) {
                        GVariant* value =
                            g_variant_lookup_value(*results, "session_handle", nullptr);
                        if (value && (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)))
                            handle = g_variant_get_string(value, nullptr);
                        if (value) g_variant_unref(value);
                    }
                    if (!handle) {
                        self->session = Session::Failed;
                        self->session_error =
                            results ? "the portal gave no session" : results.error().text;
                        return self->finish(fail(self->session_error));
                    }
                    self->session = Session::Ready;
                    self->session_handle = *handle;
                    GVariant* listed = g_variant_lookup_value(*results, "shortcuts", nullptr);
                    self->binds_at_creation = listed != nullptr;
                    if (listed) g_variant_unref(listed);
                    if (self->binds_at_creation) return self->finish(*results);
                    self->bind_shortcuts();
                });
    }

    void listen() {
        activated = g_dbus_connection_signal_subscribe(
            bus, portal_name, shortcuts_interface, "Activated", portal_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
                auto self = static_cast<Weak*>(data)->lock();
                if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
                    return;
                const gchar* session = nullptr;
                const gchar* id = nullptr;
                g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
                if (self->session_handle != session) return;
                if (auto found = self->heard.find(id); found != self->heard.end())
                    found->second.on_press();
            },
            new Weak(weak_from_this()), forget_weak);
    }

    void bind_shortcuts() {
        const std::string handle_token = token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(handle_token.c_str()));
        request("BindShortcuts",
                g_variant_new("(o@a(sa{sv})sa{sv})", session_handle.c_str(), shortcut_list(), "",
                              &options),
                handle_token, [weak = weak_from_this()](Result<GVariant*> results) {
                    if (auto self = weak.lock()) self->finish(results);
                });
    }
};

PortalShortcuts::PortalShortcuts(GDBusConnection* bus, std::string app_id)
    : state_(std::make_shared<State>()) {
    state_->bus = G_DBUS_CONNECTION(g_object_ref(bus));
    state_->app_id = std::move(app_id);
}

PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::bind(const std::string& id, const std::string& description,
                           const std::string& trigger, std::function<void()> on_press, Done done) {
    state_->queue.push_back({{id, description, trigger}, std::move(on_press), std::move(done)});
    if (!state_->binding) state_->next();
}

void PortalShortcuts::forget(const std::string& id) {
    state_->heard.erase(id);
}

} // namespace lumabar::gtk
