// lumabar-mpris-alias NAME TARGET: answers on the bus as the MPRIS player NAME by passing every
// call on to the player TARGET, and tells again under NAME what TARGET announces (its property
// changes, its seeks). Lumabar's scripts speak to "Spotify"; with
//   lumabar-mpris-alias spotify mpv
// they drive mpv (with its MPRIS plug-in) instead. Runs until interrupted.
#include "platform/mpris/mpris_names.hpp"

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

struct Alias {
    GDBusConnection* bus;
    std::string name;   // the name answered on
    std::string target; // the player that does the work
    std::string unique; // the alias's own connection, which watchers address once they know it
};

struct PendingCall {
    Alias* alias;
    GDBusMessage* call; // the caller's, answered once the target has
};

void send_answer(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    GDBusMessage* answer =
        g_dbus_connection_send_message_with_reply_finish(G_DBUS_CONNECTION(source), result, &error);
    GDBusMessage* reply = nullptr;
    if (!answer) {
        reply = g_dbus_message_new_method_error_literal(
            pending->call, "org.freedesktop.DBus.Error.ServiceUnknown", error->message);
        g_error_free(error);
    } else if (g_dbus_message_get_message_type(answer) == G_DBUS_MESSAGE_TYPE_ERROR) {
        const char* name = g_dbus_message_get_error_name(answer);
        GVariant* body = g_dbus_message_get_body(answer);
        const char* text = "";
        if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(s)")))
            g_variant_get(body, "(&s)", &text);
        reply = g_dbus_message_new_method_error_literal(
            pending->call, name ? name : "org.freedesktop.DBus.Error.Failed", text);
    } else {
        reply = g_dbus_message_new_method_reply(pending->call);
        if (GVariant* body = g_dbus_message_get_body(answer)) g_dbus_message_set_body(reply, body);
    }
    if (!(g_dbus_message_get_flags(pending->call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED))
        g_dbus_connection_send_message(pending->alias->bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                       nullptr, nullptr);
    g_object_unref(reply);
    if (answer) g_object_unref(answer);
    g_object_unref(pending->call);
    delete pending;
}

// On the main thread: the same call, addressed to the target.
gboolean forward(gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    GDBusMessage* copy = g_dbus_message_copy(pending->call, &error);
    if (!copy) {
        std::fprintf(stderr, "lumabar-mpris-alias: %s\n", error->message);
        g_error_free(error);
        g_object_unref(pending->call);
        delete pending;
        return G_SOURCE_REMOVE;
    }
    g_dbus_message_set_destination(copy, pending->alias->target.c_str());
    g_dbus_message_set_sender(copy, nullptr);
    g_dbus_connection_send_message_with_reply(pending->alias->bus, copy,
                                              G_DBUS_SEND_MESSAGE_FLAGS_NONE, 25000, nullptr,
                                              nullptr, send_answer, pending);
    g_object_unref(copy);
    return G_SOURCE_REMOVE;
}

// Runs on the bus's worker thread: takes every call addressed to the alias and hands it over.
GDBusMessage* take_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                         gpointer data) {
    auto* alias = static_cast<Alias*>(data);
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    const char* destination = g_dbus_message_get_destination(message);
    if (!destination || (alias->name != destination && alias->unique != destination))
        return message;
    g_idle_add(forward, new PendingCall{alias, message}); // takes the filter's reference
    return nullptr;
}

// The target's announcements, told again by the alias so that whoever watches NAME hears them.
void pass_signal(GDBusConnection* bus, const gchar*, const gchar* path, const gchar* interface,
                 const gchar* member, GVariant* parameters, gpointer) {
    g_dbus_connection_emit_signal(bus, nullptr, path, interface, member, parameters, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lumabar-mpris-alias NAME TARGET   (e.g. spotify mpv)\n");
        return 2;
    }
    auto name = lumabar::mpris::mpris_bus_name(argv[1]);
    auto target = lumabar::mpris::mpris_bus_name(argv[2]);
    if (!name || !target || *name == *target) {
        std::fprintf(stderr, "lumabar-mpris-alias: not two player names: %s %s\n", argv[1],
                     argv[2]);
        return 2;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "lumabar-mpris-alias: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    Alias alias{bus, *name, *target, g_dbus_connection_get_unique_name(bus)};
    g_dbus_connection_add_filter(bus, take_calls, &alias, nullptr);
    g_dbus_connection_signal_subscribe(bus, target->c_str(), nullptr, nullptr,
                                       lumabar::mpris::mpris_object_path, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, pass_signal, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name->c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 result = 0;
    if (owned) {
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
    }
    if (result != 1) {
        std::fprintf(stderr, "lumabar-mpris-alias: %s is taken%s%s\n", name->c_str(),
                     error ? ": " : "", error ? error->message : "");
        if (error) g_error_free(error);
        return 1;
    }
    std::fprintf(stderr, "lumabar-mpris-alias: %s answers for %s\n", name->c_str(),
                 target->c_str());
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
