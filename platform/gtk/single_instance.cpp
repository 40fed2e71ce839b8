#include "single_instance.hpp"

#include <cstdio>

namespace lumabar::gtk {
namespace {

constexpr const char* toggle_action = "toggle";
constexpr const char* activation_key = "lumabar-activation";

// The desktop's activation token for this start, under the names GTK applications pass it on by.
void add_activation(GApplication*, GVariantBuilder* builder) {
    if (const char* token = g_getenv("XDG_ACTIVATION_TOKEN"))
        g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(token));
    if (const char* id = g_getenv("DESKTOP_STARTUP_ID"))
        g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(id));
}

// What a later start handed over, kept for the answer that follows at once.
void note_activation(GApplication* application, GVariant* platform_data) {
    auto* kept =
        static_cast<std::string*>(g_object_get_data(G_OBJECT(application), activation_key));
    if (!kept) return;
    const gchar* token = nullptr;
    if (!g_variant_lookup(platform_data, "activation-token", "&s", &token))
        g_variant_lookup(platform_data, "desktop-startup-id", "&s", &token);
    *kept = token ? token : "";
}

// A GApplication that sends and reads the activation token with each call between instances.
GType application_type() {
    static const GType type = g_type_register_static_simple(
        G_TYPE_APPLICATION, "LumabarApplication", sizeof(GApplicationClass),
        +[](gpointer klass, gpointer) {
            auto* application = static_cast<GApplicationClass*>(klass);
            static auto* const add_parent = application->add_platform_data;
            static auto* const before_parent = application->before_emit;
            application->add_platform_data = +[](GApplication* self, GVariantBuilder* builder) {
                if (add_parent) add_parent(self, builder);
                add_activation(self, builder);
            };
            application->before_emit = +[](GApplication* self, GVariant* platform_data) {
                if (before_parent) before_parent(self, platform_data);
                note_activation(self, platform_data);
            };
        },
        sizeof(GApplication), nullptr, GTypeFlags{});
    return type;
}

// Whether some connection of the session bus owns `name`; false when it cannot be asked.
bool owned(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        1000, nullptr, nullptr);
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
}

// The same on the session bus of this process.
bool name_held(const std::string& name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    const bool held = owned(bus, name.c_str());
    g_object_unref(bus);
    return held;
}

} // namespace

bool SingleInstance::wait_until_free(const std::string& id, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    bool free = !name_held(id);
    while (!free && std::chrono::steady_clock::now() < until) {
        g_usleep(20 * 1000);
        free = !name_held(id);
    }
    return free;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& id, bool take_over,
                                                              Ask ask, Answers answers) {
    // Relaunched: the instance that started this one ends at once and gives up the name then.
    // The name is never handed over while held, so no other program can take it either.
    if (take_over && !wait_until_free(id, std::chrono::seconds(10)))
        return fail("the instance being relaunched still holds " + id + " on the session bus");
    auto* application = G_APPLICATION(g_object_new(application_type(), "application-id", id.c_str(),
                                                   "flags", G_APPLICATION_DEFAULT_FLAGS, nullptr));
    GError* error = nullptr;
    const std::string held = id + " is held on the session bus by a program that is not Lumabar";
    if (!g_application_register(application, nullptr, &error)) {
        // A holder that is no instance of ours has none of its objects to ask.
        Error reason{name_held(id)
                         ? held
                         : std::string("cannot register the application: ") + error->message};
        g_error_free(error);
        g_object_unref(application);
        return std::unexpected(reason);
    }
    if (g_application_get_is_remote(application)) {
        // Only a running instance offers the toggle; whatever else holds the name is not told.
        if (!g_action_group_has_action(G_ACTION_GROUP(application), toggle_action)) {
            g_object_unref(application);
            return fail(held);
        }
        // The running instance answers; the message must be out before this one ends.
        if (ask == Ask::Toggle)
            g_action_group_activate_action(G_ACTION_GROUP(application), toggle_action, nullptr);
        else
            g_application_activate(application);
        if (GDBusConnection* bus = g_application_get_dbus_connection(application))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(application);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(application, std::move(answers)));
}

Result<bool> SingleInstance::tell_running(const std::string& id, Ask ask) {
    auto claimed = claim(id, false, ask, {});
    if (!claimed) return std::unexpected(claimed.error());
    return *claimed == nullptr; // a claim that succeeded is given up again here
}

SingleInstance::SingleInstance(GApplication* application, Answers answers)
    : application_(application), answers_(std::move(answers)) {
    g_object_set_data(G_OBJECT(application_), activation_key, &activation_);
    g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         auto& instance = *static_cast<SingleInstance*>(self);
                         if (instance.answers_.show) instance.answers_.show();
                     }),
                     this);
    GSimpleAction* toggle = g_simple_action_new(toggle_action, nullptr);
    g_signal_connect(toggle, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         auto& instance = *static_cast<SingleInstance*>(self);
                         if (instance.answers_.toggle)
                             instance.answers_.toggle(instance.activation_);
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(toggle));
    g_object_unref(toggle);
    // Only a lost bus takes the name away; later starts will not find this instance then.
    g_signal_connect(application_, "name-lost", G_CALLBACK(+[](GApplication* app, gpointer) {
                         std::fprintf(stderr,
                                      "Lost the name %s on the session bus: a later start will "
                                      "not find this instance\n",
                                      g_application_get_application_id(app));
                         return gboolean(TRUE);
                     }),
                     nullptr);
}

bool SingleInstance::name_has_owner(const char* name) const {
    GDBusConnection* bus = g_application_get_dbus_connection(application_);
    return bus && owned(bus, name);
}

SingleInstance::~SingleInstance() {
    g_object_set_data(G_OBJECT(application_), activation_key, nullptr);
    g_object_unref(application_);
}

} // namespace lumabar::gtk
