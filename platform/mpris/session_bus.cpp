/*
 * Opens one connection to the session bus when first needed and shares it among the callers of one
 * SessionBus. Callers queue in the State while it opens, and settle answers them all, with null
 * when there is no bus. A closed connection is dropped on the next connect, which then opens
 * another. Method calls go through call_method, which turns any failure into a null reply.
 */
#include "platform/mpris/session_bus.hpp"

#include "platform/mpris/mpris_names.hpp"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumabar::mpris {

struct SessionBus::State {
    GDBusConnection* connection = nullptr;
    bool connecting = false;
    std::vector<Ready> waiting;

    ~State() {
        if (connection) g_object_unref(connection);
    }

    // Takes over the reference to `opened`. The flag is cleared and the queue emptied before the
    // callbacks run, so that one of them may call connect again without disturbing the loop.
    void settle(GDBusConnection* opened) {
        connecting = false;
        connection = opened;
        auto ready = std::move(waiting);
        waiting.clear();
        for (auto& r : ready)
            r(connection);
    }
};

namespace {

std::optional<std::string> session_bus_address() {
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    // The bus library's own fallback would autolaunch a bus that outlives us; only take the
    // per-user socket when it is there.
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    // Escaped because some characters have a meaning in a bus address; a space in the path becomes
    // %20.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string address = std::string("unix:path=") + escaped;
    g_free(escaped);
    return address;
}

} // namespace

void SessionBus::on_opened(GObject*, GAsyncResult* result, gpointer data) {
    // The callback's own share of the State, freed on return; it lets the opening finish even if
    // the SessionBus is gone by then.
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    (*state)->settle(connection);
}

SessionBus::SessionBus() : state_(std::make_shared<State>()) {}

std::shared_ptr<SessionBus> SessionBus::shared() {
    static const auto bus = std::make_shared<SessionBus>();
    return bus;
}

void SessionBus::connect(Ready ready) {
    if (state_->connection && !g_dbus_connection_is_closed(state_->connection))
        return ready(state_->connection);
    if (state_->connection) {
        g_object_unref(state_->connection);
        state_->connection = nullptr;
    }
    // Queued before the address is looked up, so that settle(nullptr) answers this caller too.
    // Three calls during one opening make one attempt and three answers, in order.
    state_->waiting.push_back(std::move(ready));
    if (state_->connecting) return;
    const auto address = session_bus_address();
    if (!address) return state_->settle(nullptr);
    state_->connecting = true;
    g_dbus_connection_new_for_address(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, on_opened, new std::shared_ptr<State>(state_));
}

void call_method(GDBusConnection* connection, const char* destination, const char* path,
                 const char* interface, const char* method, GVariant* parameters,
                 const GVariantType* reply_type, std::function<void(GVariant*)> reply) {
    using Reply = std::function<void(GVariant*)>;
    // NO_AUTO_START keeps a call from launching its destination. A reply of another type than
    // `reply_type` counts as a failure. The answer is released after the callback, which must take
    // its own reference to keep it.
    g_dbus_connection_call(
        connection, destination, path, interface, method, parameters, reply_type,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, mpris_call_timeout_ms, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Reply> done(static_cast<Reply*>(data));
            GVariant* answer =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            (*done)(answer);
            if (answer) g_variant_unref(answer);
        },
        new Reply(std::move(reply)));
}

} // namespace lumabar::mpris
