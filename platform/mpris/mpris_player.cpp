/*
 * Turns media player requests into asynchronous D-Bus calls, and each reply or failure back into a
 * snapshot or a PlayerFault. Both read and perform go through call, which picks the bus name,
 * waits for a connection and sends the message; on_reply then finishes it and runs the
 * continuation stored with it. Failures travel through that same continuation, so a caller has one
 * place to handle both outcomes. Reads of one application gather in the shared map reading_ and
 * are answered together from one reply.
 */
#include "platform/mpris/mpris_player.hpp"

#include "platform/mpris/mpris_names.hpp"
#include "platform/mpris/mpris_snapshot.hpp"

#include <cmath>

namespace lumabar::mpris {
namespace {

constexpr const char* object_path = mpris_object_path;
constexpr const char* player_interface = mpris_player_interface;
constexpr const char* properties_interface = dbus_properties_interface;
constexpr int call_timeout_ms = mpris_call_timeout_ms;

// The D-Bus codes for a name without an owner mean the player is not there. What no test
// recognises falls through to Refused, for example a running player's own error reply to a method
// or property it does not support.
script::PlayerFault fault_of(const GError* error) {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
        return script::PlayerFault::NotRunning;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
        return script::PlayerFault::TimedOut;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return script::PlayerFault::Disconnected;
    return script::PlayerFault::Refused;
}

using Reply = std::function<void(std::expected<GVariant*, script::PlayerFault>)>;

// Takes back ownership of the Reply that call allocated, so it is freed on both paths. The
// continuation only borrows the reply: it is released right after, so anything to be kept needs a
// reference of its own.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reply> done(static_cast<Reply*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        const auto fault = fault_of(error);
        g_error_free(error);
        return (*done)(std::unexpected(fault));
    }
    (*done)(reply);
    g_variant_unref(reply);
}

// Rounds to whole microseconds: 1.5 becomes 1500000. The clamp to 9e18 stays inside the 64-bit
// range (about 9.22e18), beyond which llround has no defined result; NaN and infinity give 0. A
// relative seek from 30 s to 45.5 s subtracts two such values, 45500000 - 30000000 = 15500000.
std::int64_t microseconds(double seconds) {
    const double us = seconds * 1e6;
    if (!std::isfinite(us)) return 0;
    return std::llround(std::fmax(-9e18, std::fmin(9e18, us)));
}

const char* transport_method(script::Transport t) {
    switch (t) {
    case script::Transport::PlayPause:
        return "PlayPause";
    case script::Transport::Play:
        return "Play";
    case script::Transport::NextTrack:
        return "Next";
    case script::Transport::PreviousTrack:
        return "Previous";
    }
    return "Play";
}

// Returns a floating variant, which call sinks; a floating value passed in is absorbed by the
// tuple, so callers release neither.
GVariant* set_parameters(const char* property, GVariant* value) {
    return g_variant_new("(ssv)", player_interface, property, value);
}

} // namespace

MprisPlayer::MprisPlayer(std::shared_ptr<SessionBus> bus) : bus_(std::move(bus)) {}

void MprisPlayer::call(const std::string& application, const char* interface, const char* method,
                       GVariant* parameters, const GVariantType* reply_type, Reply done,
                       bool routed) {
    // The connection may come later, so the parameters are sunk into a reference this method owns.
    // Each way out from here must release it exactly once.
    GVariant* held = parameters ? g_variant_ref_sink(parameters) : nullptr;
    // A route that yields no name ends the call as NotRunning before the bus is asked. With no
    // route set, or with routed false, the application's own name is used.
    const auto name = routed && route_ ? route_(application) : mpris_bus_name(application);
    if (!name) {
        if (held) g_variant_unref(held);
        return done(std::unexpected(script::PlayerFault::NotRunning));
    }
    // The interface and method are captured as bare pointers, so they must outlive the wait; the
    // callers here pass literals and constants. The lambda does not capture this, so a call
    // already handed to the bus does not need the player object any more.
    bus_->connect([name = *name, interface, method, held, reply_type,
                   done = std::move(done)](GDBusConnection* connection) mutable {
        if (!connection) {
            if (held) g_variant_unref(held);
            return done(std::unexpected(script::PlayerFault::NotRunning));
        }
        // With a reply type given, GIO turns a reply of another shape into an error, so the
        // continuation can unpack without checking. A null type accepts any reply. The new Reply
        // belongs to on_reply.
        g_dbus_connection_call(connection, name.c_str(), object_path, interface, method, held,
                               reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms,
                               nullptr, on_reply, new Reply(std::move(done)));
        // No longer floating, so the call above took its own reference and this one is still ours
        // to drop.
        if (held) g_variant_unref(held);
    });
}

void MprisPlayer::read(const std::string& application, ReadDone done) {
    auto& waiting = (*reading_)[application];
    // Queued before the call goes out, because call can fail at once and its continuation must
    // already find this reader. That may also erase the entry, so waiting is not touched after the
    // call.
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return; // joins the round trip under way
    call(application, properties_interface, "GetAll", g_variant_new("(s)", player_interface),
         G_VARIANT_TYPE("(a{sv})"), [reading = reading_, application](auto reply) {
             // The readers are moved out and the entry erased before any of them runs. A reader
             // that calls read again then starts a new round trip instead of joining one that has
             // already ended.
             std::vector<ReadDone> readers = std::move((*reading)[application]);
             reading->erase(application);
             std::expected<script::PlayerSnapshot, script::PlayerFault> snapshot =
                 std::unexpected(script::PlayerFault::Refused);
             if (!reply) {
                 snapshot = std::unexpected(reply.error());
             } else {
                 // The reply is a tuple with one element, the property dictionary; the child comes
                 // with its own reference.
                 GVariant* properties = g_variant_get_child_value(*reply, 0);
                 snapshot = snapshot_from_properties(properties);
                 g_variant_unref(properties);
             }
             for (auto& done : readers)
                 done(snapshot);
         });
}

void MprisPlayer::perform(const std::string& application, const script::PlayerAction& action,
                          ActDone done) {
    // Only success or failure matters for an action, so the reply's content is ignored and an
    // empty optional means it went through.
    Reply ack = [done = std::move(done)](auto reply) {
        done(reply ? std::nullopt : std::optional<script::PlayerFault>(reply.error()));
    };
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, script::TransportAction>) {
                call(application, player_interface, transport_method(a.command), nullptr, nullptr,
                     std::move(ack));
            } else if constexpr (std::is_same_v<T, script::OpenTrackAction>) {
                // g_variant_new needs valid UTF-8 for a string. Checking with the explicit size
                // also rejects an embedded null byte, at which c_str() would cut the URI short.
                if (!g_utf8_validate(a.uri.data(), static_cast<gssize>(a.uri.size()), nullptr))
                    return ack(std::unexpected(script::PlayerFault::Refused));
                call(application, player_interface, "OpenUri", g_variant_new("(s)", a.uri.c_str()),
                     nullptr, std::move(ack), false);
            } else if constexpr (std::is_same_v<T, script::SetShufflingAction>) {
                call(application, properties_interface, "Set",
                     set_parameters("Shuffle", g_variant_new_boolean(a.on)), nullptr,
                     std::move(ack));
            } else if constexpr (std::is_same_v<T, script::SetRepeatingAction>) {
                call(application, properties_interface, "Set",
                     set_parameters("LoopStatus", g_variant_new_string(a.on ? "Playlist" : "None")),
                     nullptr, std::move(ack));
            } else if (a.track_path) {
                // The o argument must be a valid object path. Naming the track lets the player
                // ignore the request if another track has become current meanwhile.
                call(application, player_interface, "SetPosition",
                     g_variant_new("(ox)", a.track_path->c_str(), microseconds(a.seconds)), nullptr,
                     std::move(ack));
            } else {
                // A track id that is no object path cannot be named to SetPosition.
                call(application, player_interface, "Seek",
                     g_variant_new("(x)", microseconds(a.seconds) - microseconds(a.from_seconds)),
                     nullptr, std::move(ack));
            }
        },
        action);
}

} // namespace lumabar::mpris
