/*
 * Serves the MPRIS player and root interfaces on a bus connection of its own, answering from the
 * public state. Each incoming message first passes a filter on GDBus's worker thread, which logs
 * method calls and may drop them; the rest reach the handlers in the main context that was
 * thread-default at construction. A handler that changes something copies the state first, then
 * has announce compare the copy with the result and signal the differences. The call log is shared
 * between the two threads and so sits behind a mutex.
 */
#include "tests/mpris/fake_mpris_player.hpp"

#include "platform/mpris/session_bus.hpp"
#include "tests/support/run_loop.hpp"

#include <chrono>
#include <memory>
#include <stdexcept>

namespace lumabar::mpris::testing {
namespace {

// GDBus checks calls against this before any handler runs: an unlisted member, wrong argument
// types or a write to a read-only property is refused without reaching the code below. The order
// of the interfaces matters, since the constructor registers them by index.
constexpr const char* introspection = R"(<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <property name="Volume" type="d" access="readwrite"/>
    <property name="CanControl" type="b" access="read"/>
    <method name="PlayPause"/>
    <method name="Play"/>
    <method name="Next"/>
    <method name="Previous"/>
    <method name="OpenUri"><arg type="s" name="Uri" direction="in"/></method>
    <method name="Seek"><arg type="x" name="Offset" direction="in"/></method>
    <method name="SetPosition">
      <arg type="o" name="TrackId" direction="in"/>
      <arg type="x" name="Position" direction="in"/>
    </method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
  </interface>
</node>)";

// Type annotations keep numbers of different widths apart: a Seek by 5000000 is logged as "(int64
// 5000000,)". A call without arguments may have no body at all, and becomes "()".
std::string print(GVariant* v) {
    if (!v) return "()";
    gchar* text = g_variant_print(v, TRUE);
    std::string out(text);
    g_free(text);
    return out;
}

// Takes ownership of the error: its message is copied into the exception text before it is freed.
void check(GError* error, const char* what) {
    if (!error) return;
    const std::string text = std::string(what) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(text);
}

} // namespace

FakeMprisPlayer::FakeMprisPlayer(const std::string& application)
    : bus_name_("org.mpris.MediaPlayer2." + application) {
    GError* error = nullptr;
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) throw std::runtime_error("no session bus for the fake player");
    // A private connection, not GLib's shared one, makes the player a separate peer on the bus,
    // and lets the destructor close it without cutting off other users in the process.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    check(error, "connect");
    // The filter goes in before the objects and the name, so the log has the first call any client
    // makes to them.
    filter_ = g_dbus_connection_add_filter(connection_, record, this, nullptr);

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    check(error, "introspection");
    static const GDBusInterfaceVTable vtable{method_call, get_property, set_property, {}};
    registration_ =
        g_dbus_connection_register_object(connection_, "/org/mpris/MediaPlayer2",
                                          node->interfaces[0], &vtable, this, nullptr, &error);
    check(error, "register");
    root_registration_ =
        g_dbus_connection_register_object(connection_, "/org/mpris/MediaPlayer2",
                                          node->interfaces[1], &vtable, this, nullptr, &error);
    // Each registration holds its own reference to its interface description, so the node can go
    // here.
    g_dbus_node_info_unref(node);
    check(error, "register");

    // The name comes last: a client that reacts to its appearance finds both interfaces already
    // served.
    request_name();
}

void FakeMprisPlayer::request_name() {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    check(error, "RequestName");
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Only becoming the owner through this very request passes. Asking while this connection
    // already owns the name gets another reply and throws, so come_back belongs after a quit.
    if (result != 1) throw std::runtime_error("the fake player's name is taken: " + bus_name_);
}

// The handlers and the filter were given this object as their data, so they are detached before
// the connection closes and the members go away.
FakeMprisPlayer::~FakeMprisPlayer() {
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_unregister_object(connection_, root_registration_);
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

// Only the name is released. The connection, the registered objects and the state stay, so
// come_back has nothing to rebuild.
void FakeMprisPlayer::quit() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
}

void FakeMprisPlayer::come_back() {
    request_name();
}

void FakeMprisPlayer::emit_properties_changed(GVariant* changed,
                                              const std::vector<std::string>& invalidated) {
    // These pointers borrow from invalidated, which outlives the call; building the signal copies
    // the strings.
    std::vector<const char*> names;
    for (const auto& name : invalidated)
        names.push_back(name.c_str());
    g_dbus_connection_emit_signal(
        connection_, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
        "PropertiesChanged",
        g_variant_new("(s@a{sv}@as)", "org.mpris.MediaPlayer2.Player", changed,
                      g_variant_new_strv(names.data(), static_cast<gssize>(names.size()))),
        nullptr);
}

// An optional that became empty is not announced, and neither is a change of can_control or
// identity. With volume going from 1.0 to 0.5 and nothing else changed, one PropertiesChanged
// carries just Volume 0.5.
void FakeMprisPlayer::announce(const FakeMprisState& before) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
    bool any = false;
    auto add = [&](const char* name, GVariant* value) {
        g_variant_builder_add(&changed, "{sv}", name, value);
        any = true;
    };
    if (state.status != before.status)
        add("PlaybackStatus", g_variant_new_string(state.status.c_str()));
    if (state.loop_status != before.loop_status && state.loop_status)
        add("LoopStatus", g_variant_new_string(state.loop_status->c_str()));
    if (state.shuffle != before.shuffle && state.shuffle)
        add("Shuffle", g_variant_new_boolean(*state.shuffle));
    if (state.volume != before.volume && state.volume)
        add("Volume", g_variant_new_double(*state.volume));
    // A new track also holds back Seeked below, even if the position differs: the jump belongs to
    // the track change. When the track was removed, the Metadata sent is an empty dictionary.
    const bool new_track = state.track != before.track;
    if (new_track) add("Metadata", metadata());
    // The builder has to be either ended or cleared, or what it holds leaks. With nothing to tell,
    // no signal goes out.
    if (any)
        emit_properties_changed(g_variant_builder_end(&changed));
    else
        g_variant_builder_clear(&changed);
    // Players never signal a position that moves with playback; a jump is a seek.
    if (state.position_us != before.position_us && state.position_us && !new_track)
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/mpris/MediaPlayer2",
                                      "org.mpris.MediaPlayer2.Player", "Seeked",
                                      g_variant_new("(x)", *state.position_us), nullptr);
}

std::vector<ReceivedCall> FakeMprisPlayer::calls() const {
    // The caller gets a copy made under the lock, so it can walk the list while the worker thread
    // adds to it.
    std::lock_guard lock(calls_mutex_);
    return calls_;
}

void FakeMprisPlayer::clear_calls() {
    std::lock_guard lock(calls_mutex_);
    calls_.clear();
}

// Returning the message lets it go on to its handler; returning null swallows it, and then its
// reference is this function's to drop. Replies, signals and outgoing messages pass untouched.
GDBusMessage* FakeMprisPlayer::record(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                      gpointer data) {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    auto* self = static_cast<FakeMprisPlayer*>(data);
    const char* sender = g_dbus_message_get_sender(message);
    const char* member = g_dbus_message_get_member(message);
    {
        std::lock_guard lock(self->calls_mutex_);
        self->calls_.push_back(
            {sender ? sender : "", member ? member : "", print(g_dbus_message_get_body(message))});
    }
    // Checked after the call is logged, so a test can still see what was asked of a player that
    // hangs. The question caught_up asks is dropped too, so it returns false while this is set.
    if (!self->withholding) return message;
    g_object_unref(message); // dropped: no answer ever goes back
    return nullptr;
}

bool FakeMprisPlayer::caught_up() {
    // Shared with the reply callback, which can still run after this function has given up waiting
    // and returned.
    auto answered = std::make_shared<bool>(false);
    mpris::SessionBus::shared()->connect([&](GDBusConnection* connection) {
        if (!connection) return;
        mpris::call_method(connection, bus_name_.c_str(), "/org/mpris/MediaPlayer2",
                           "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.mpris.MediaPlayer2.Player", "CanControl"),
                           G_VARIANT_TYPE("(v)"),
                           [answered](GVariant* reply) { *answered = reply != nullptr; });
    });
    // A failed reply leaves the flag false, so an error takes the full ten seconds before false
    // comes back.
    if (!lumabar::testing::iterate_until([&] { return *answered; }, std::chrono::seconds(10)))
        return false;
    // What the answers before it scheduled (a record built once a turn) runs too.
    lumabar::testing::iterate_until([] { return !g_main_context_pending(nullptr); },
                                    std::chrono::seconds(1));
    // The second wait's result is not looked at: true means the answer came, even if the loop was
    // still busy a second later.
    return true;
}

void FakeMprisPlayer::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeMprisPlayer*>(data);
    auto& s = self->state;
    // Taken before any change, as the baseline announce compares with.
    const FakeMprisState before = s;
    const std::string name = method;
    // Any status other than "Playing" turns into "Playing", a stopped player included. Next,
    // Previous and OpenUri match none of these cases: they get an empty reply and leave the state
    // alone.
    if (name == "PlayPause") s.status = s.status == "Playing" ? "Paused" : "Playing";
    if (name == "Play") s.status = "Playing";
    // The offset is relative and not clamped: from 42000000, an offset of 5000000 gives 47000000,
    // and announce then sends Seeked with that position. Without a position the call is answered
    // but does nothing.
    if (name == "Seek" && s.position_us) {
        gint64 offset = 0;
        g_variant_get(parameters, "(x)", &offset);
        *s.position_us += offset;
    }
    if (name == "SetPosition") {
        const gchar* track = nullptr;
        gint64 position = 0;
        // The "&" borrows the track id from parameters, so there is nothing to free. A track whose
        // id is reported as a plain string never matches, and its position stays.
        g_variant_get(parameters, "(&ox)", &track, &position);
        // As MPRIS says: a stale track id is ignored.
        if (s.track && s.track->id_is_path && s.track->id == track) s.position_us = position;
    }
    // The reply is sent before the signals, so the caller sees its call answered first and the
    // change announced after.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->signals) self->announce(before);
}

GVariant* FakeMprisPlayer::get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* property, GError** error, gpointer data) {
    const auto* self = static_cast<FakeMprisPlayer*>(data);
    // A property whose optional is empty falls through all the cases to the error, and so looks
    // absent although the introspection lists it.
    const auto& s = self->state;
    const std::string name = property;
    if (name == "PlaybackStatus") return g_variant_new_string(s.status.c_str());
    if (name == "Metadata") return self->metadata();
    if (name == "LoopStatus" && s.loop_status) return g_variant_new_string(s.loop_status->c_str());
    if (name == "Shuffle" && s.shuffle) return g_variant_new_boolean(*s.shuffle);
    if (name == "Position" && s.position_us) return g_variant_new_int64(*s.position_us);
    if (name == "Volume" && s.volume) return g_variant_new_double(*s.volume);
    if (name == "CanControl") return g_variant_new_boolean(s.can_control);
    if (name == "Identity") return g_variant_new_string(s.identity.c_str());
    // Left out of GetAll; a single Get fails.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No property %s", property);
    return nullptr;
}

// TRUE has GDBus send the reply, FALSE has it send the error, which must then be set. The signal
// therefore leaves before the reply here, the reverse of method_call. Writing the value already
// held succeeds without a signal, as announce finds no difference.
gboolean FakeMprisPlayer::set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* property, GVariant* value, GError** error,
                                       gpointer data) {
    auto* self = static_cast<FakeMprisPlayer*>(data);
    auto& s = self->state;
    const FakeMprisState before = s;
    const std::string name = property;
    if (name == "Shuffle" && s.shuffle && !s.shuffle_read_only) {
        s.shuffle = g_variant_get_boolean(value);
        if (self->signals) self->announce(before);
        return TRUE;
    }
    if (name == "Volume" && s.volume && !s.volume_read_only) {
        s.volume = g_variant_get_double(value);
        if (self->signals) self->announce(before);
        return TRUE;
    }
    if (name == "LoopStatus" && s.loop_status) {
        s.loop_status = g_variant_get_string(value, nullptr);
        if (self->signals) self->announce(before);
        return TRUE;
    }
    // Reached for a property switched to read-only and also for one that is left out, with the
    // same error for both.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
    return FALSE;
}

// Without a track this is an empty dictionary, not a missing property.
GVariant* FakeMprisPlayer::metadata() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    if (const auto& t = state.track) {
        // The id must be a valid D-Bus object path while id_is_path is set; as a plain string it
        // can be any UTF-8 text.
        g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                              t->id_is_path ? g_variant_new_object_path(t->id.c_str())
                                            : g_variant_new_string(t->id.c_str()));
        g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(t->title.c_str()));
        std::vector<const char*> artists;
        for (const auto& a : t->artists)
            artists.push_back(a.c_str());
        // The length is passed because the vector has no terminating null; no artists gives an
        // empty array.
        g_variant_builder_add(
            &b, "{sv}", "xesam:artist",
            g_variant_new_strv(artists.data(), static_cast<gssize>(artists.size())));
        g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(t->art_url.c_str()));
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(t->length_us));
    }
    return g_variant_builder_end(&b);
}

} // namespace lumabar::mpris::testing
