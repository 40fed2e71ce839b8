#include "single_instance.hpp"

namespace lumabar::gtk {

Result<std::unique_ptr<SingleInstance>>
SingleInstance::claim(const std::string& id, bool take_over,
                      std::function<void()> on_second_start) {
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
        // The running instance shows itself; the message must be out before this one ends.
        g_application_activate(application);
        if (GDBusConnection* bus = g_application_get_dbus_connection(application))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(application);
        return nullptr;
    }
    return std::unique_ptr<SingleInstance>(
        new SingleInstance(application, std::move(on_second_start)));
}

SingleInstance::SingleInstance(GApplication* application, std::function<void()> on_second_start)
    : application_(application), on_second_start_(std::move(on_second_start)) {
    g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                         auto& instance = *static_cast<SingleInstance*>(self);
                         if (instance.on_second_start_) instance.on_second_start_();
                     }),
                     this);
    // Taken over by a relaunched instance: this one is ending anyway.
    g_signal_connect(application_, "name-lost",
                     G_CALLBACK(+[](GApplication*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
}

SingleInstance::~SingleInstance() {
    g_object_unref(application_);
}

} // namespace lumabar::gtk
