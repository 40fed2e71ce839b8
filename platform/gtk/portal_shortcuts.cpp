#include "portal_shortcuts.hpp"

#include <map>
#include <optional>
#include <vector>

namespace lumabar::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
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
    GDBusConnection* bus = nullptr;
    std::string app_id;
    unsigned tokens = 0;
    enum class Session { None, Creating, Ready, Failed } session = Session::None;
    std::string session_handle;
    std::string session_error;
    std::vector<std::function<void()>> waiting; // binds for when the session is there
    std::map<std::string, std::function<void()>> presses;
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

    void open_session() {
        session = Session::Creating;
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
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(token().c_str()));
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
                    if (handle) {
                        self->session = Session::Ready;
                        self->session_handle = *handle;
                        self->listen();
                    } else {
                        self->session = Session::Failed;
                        self->session_error =
                            results ? "the portal gave no session" : results.error().text;
                    }
                    auto waiting = std::move(self->waiting);
                    self->waiting.clear();
                    for (auto& go : waiting)
                        go();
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
                if (auto found = self->presses.find(id); found != self->presses.end())
                    found->second();
            },
            new Weak(weak_from_this()), forget_weak);
    }

    void bind_now(const std::string& id, const std::string& description, const std::string& trigger,
                  std::function<void()> on_press, Done done) {
        if (session != Session::Ready) return done(fail(session_error));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description",
                              g_variant_new_string(description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                              g_variant_new_string(trigger.c_str()));
        g_variant_builder_add(&shortcuts, "(s@a{sv})", id.c_str(),
                              g_variant_builder_end(&properties));
        const std::string handle_token = token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token",
                              g_variant_new_string(handle_token.c_str()));
        request(
            "BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", session_handle.c_str(), &shortcuts, "", &options),
            handle_token,
            [weak = weak_from_this(), id, on_press = std::move(on_press),
             done = std::move(done)](Result<GVariant*> results) mutable {
                auto self = weak.lock();
                if (!self) return;
                if (!results) return done(std::unexpected(results.error()));
                // Bound only when the portal lists it back.
                bool bound = false;
                GVariant* list =
                    g_variant_lookup_value(*results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
                if (list) {
                    GVariantIter iter;
                    g_variant_iter_init(&iter, list);
                    const gchar* listed = nullptr;
                    while (g_variant_iter_next(&iter, "(&s@a{sv})", &listed, nullptr))
                        if (id == listed) bound = true;
                    g_variant_unref(list);
                }
                if (!bound) return done(fail("the portal bound no shortcut"));
                self->presses[id] = std::move(on_press);
                done({});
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
    auto go = [state = state_, id, description, trigger, on_press = std::move(on_press),
               done = std::move(done)]() mutable {
        state->bind_now(id, description, trigger, std::move(on_press), std::move(done));
    };
    switch (state_->session) {
    case State::Session::Ready:
    case State::Session::Failed:
        return go();
    case State::Session::Creating:
        return state_->waiting.push_back(std::move(go));
    case State::Session::None:
        state_->waiting.push_back(std::move(go));
        return state_->open_session();
    }
}

void PortalShortcuts::forget(const std::string& id) {
    state_->presses.erase(id);
}

} // namespace lumabar::gtk
