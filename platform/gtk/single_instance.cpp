#include "single_instance.hpp"

#include <cstdio>

namespace lumabar::gtk {
namespace {

constexpr const char* toggle_action = "toggle";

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
    GApplication* application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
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
    g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         auto& instance = *static_cast<SingleInstance*>(self);
                         if (instance.answers_.show) instance.answers_.show();
                     }),
                     this);
    GSimpleAction* toggle = g_simple_action_new(toggle_action, nullptr);
    g_signal_connect(toggle, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         auto& instance = *static_cast<SingleInstance*>(self);
                         if (instance.answers_.toggle) instance.answers_.toggle();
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
    g_object_unref(application_);
}

} // namespace lumabar::gtk
