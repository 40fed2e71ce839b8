#include "single_instance.hpp"

namespace lumabar::gtk {
namespace {

constexpr const char* toggle_action = "toggle";

} // namespace

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const std::string& id, bool take_over,
                                                              Ask ask, Answers answers) {
    auto flags = static_cast<GApplicationFlags>(G_APPLICATION_ALLOW_REPLACEMENT |
                                                (take_over ? G_APPLICATION_REPLACE : 0));
    GApplication* application = g_application_new(id.c_str(), flags);
    GError* error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        Error reason{std::string("cannot register the application: ") + error->message};
        g_error_free(error);
        g_object_unref(application);
        return std::unexpected(reason);
    }
    if (g_application_get_is_remote(application)) {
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
    // Taken over by a relaunched instance: this one is ending anyway.
    g_signal_connect(application_, "name-lost",
                     G_CALLBACK(+[](GApplication*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
}

bool SingleInstance::name_has_owner(const char* name) const {
    GDBusConnection* bus = g_application_get_dbus_connection(application_);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        1000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

SingleInstance::~SingleInstance() {
    g_object_unref(application_);
}

} // namespace lumabar::gtk
