/*
 * Tracks which media player on the session bus is to be followed and reports when that changes.
 * Once listening, it subscribes to name and property signals, then lists the names already present
 * and asks each player for its owner and status. Signals and replies update the owners map and the
 * FollowRule, and decide turns these into one bus name. A change of mode goes through restart,
 * which drops all that was learnt and raises the generation, so that late replies from the earlier
 * listening are ignored.
 */
#include "platform/mpris/player_follow.hpp"

#include "platform/host/player_choice.hpp"
#include "platform/mpris/mpris_names.hpp"

#include <map>
#include <string_view>

namespace lumabar::mpris {
namespace {

constexpr std::string_view prefix = "org.mpris.MediaPlayer2.";
constexpr const char* spotify = "org.mpris.MediaPlayer2.spotify";

using Weak = std::weak_ptr<PlayerFollow::State>;

// Frees the user data of a signal subscription. Each subscription gets its own heap-allocated weak
// pointer from weak(), and GIO calls this once it no longer needs it.
void forget(gpointer weak) {
    delete static_cast<Weak*>(weak);
}

// The bare prefix with nothing after it is not a player.
bool is_player_name(std::string_view name) {
    return name.size() > prefix.size() && name.starts_with(prefix);
}

// Whether an a{sv} of player properties says "Playing".
bool says_playing(GVariant* properties) {
    // Absent from a change signal just means the status was not among the changes, which counts as
    // not playing here.
    GVariant* status = g_variant_lookup_value(properties, "PlaybackStatus", G_VARIANT_TYPE_STRING);
    if (!status) return false;
    const bool playing = std::string_view(g_variant_get_string(status, nullptr)) == "Playing";
    g_variant_unref(status);
    return playing;
}

} // namespace

struct PlayerFollow::State : std::enable_shared_from_this<State> {
    std::shared_ptr<SessionBus> bus;
    bool any = false;
    std::string named;       // a player the user chose, by its name without an instance suffix
    unsigned generation = 0; // of the listening; replies from an earlier one are dropped
    // Set only between listen and stop, with a reference held; the two signal ids belong to this
    // connection.
    GDBusConnection* connection = nullptr;
    guint owner_signal = 0;
    guint status_signal = 0;
    // Signals carry the sender's unique name, such as ":1.42", and this map leads from there back
    // to the player names. One connection can own several of them.
    std::map<std::string, std::string, std::less<>> owners; // player name -> unique name
    FollowRule rule;
    // Starts as Spotify's name, so choosing Spotify at the outset reports no change.
    std::string followed = spotify;
    std::function<void(const std::string&)> changed;

    ~State() { stop(); }

    gpointer weak() { return new Weak(weak_from_this()); }
    static std::shared_ptr<State> from(gpointer data) { return static_cast<Weak*>(data)->lock(); }

    void start() {
        // The connection may arrive after a stop or another restart. Only the start whose number
        // is still current may go on to listen, else there would be two sets of subscriptions.
        const unsigned mine = ++generation;
        bus->connect([weak = weak_from_this(), mine](GDBusConnection* opened) {
            auto self = weak.lock();
            if (self && opened && self->listening() && self->generation == mine)
                self->listen(opened);
        });
    }

    bool listening() const { return any || !named.empty(); }

    // From now on; the rule learns afresh what plays.
    void restart() {
        // The old subscriptions go first. The decide at the end then runs against an emptied rule,
        // so followed usually falls back at once to Spotify's or the named player's name, until
        // replies bring something better.
        stop();
        if (listening()) start();
        decide();
    }

    // May be called repeatedly, and before anything was started. Raising the generation first
    // disowns replies still on their way.
    void stop() {
        ++generation;
        for (guint* id : {&owner_signal, &status_signal}) {
            // Unsubscribing needs the same connection the signals were subscribed on, so this
            // comes before its reference is dropped.
            if (connection && *id) g_dbus_connection_signal_unsubscribe(connection, *id);
            *id = 0;
        }
        if (connection) g_object_unref(connection);
        connection = nullptr;
        owners.clear();
        rule = FollowRule{};
    }

    void listen(GDBusConnection* opened) {
        connection = G_DBUS_CONNECTION(g_object_ref(opened));
        // Subscribed before listing, so that no player falls between the two.
        owner_signal = g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", "org.mpris.MediaPlayer2",
            G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, on_owner_changed, weak(), forget);
        // No sender is given, so this hears every player at the standard object path;
        // on_properties_changed sorts them by unique name.
        status_signal = g_dbus_connection_signal_subscribe(
            connection, nullptr, dbus_properties_interface, "PropertiesChanged", mpris_object_path,
            mpris_player_interface, G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, weak(),
            forget);
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
             nullptr, G_VARIANT_TYPE("(as)"), [](State& self, const std::string&, GVariant* reply) {
                 if (!reply) return;
                 GVariantIter* names = nullptr;
                 g_variant_get(reply, "(as)", &names);
                 const gchar* name = nullptr;
                 // With "&s" the name is borrowed from the reply; appeared copies it for its
                 // calls.
                 while (g_variant_iter_next(names, "&s", &name))
                     if (is_player_name(name)) self.appeared(name);
                 g_variant_iter_free(names);
             });
    }

    // Calls a method about one player (or none); `done` gets the reply, or null on failure,
    // while the listening that asked goes on.
    using Done = void (*)(State&, const std::string& player, GVariant* reply);
    // Done is a plain function pointer, so handlers cannot capture anything; the player's name
    // travels beside it and State is passed in.
    void call(const char* destination, const char* path, const char* interface, const char* method,
              GVariant* parameters, const GVariantType* reply_type, Done done,
              std::string player = {}) {
        call_method(connection, destination, path, interface, method, parameters, reply_type,
                    [weak = weak_from_this(), mine = generation, player = std::move(player),
                     done](GVariant* reply) {
                        auto self = weak.lock();
                        // The generation was noted when the call was sent, so a reply to an
                        // earlier listening is dropped even though State still exists.
                        if (!self || mine != self->generation) return;
                        done(*self, player, reply);
                        // Runs after every reply still current, failed ones included, so handlers
                        // need not call decide themselves.
                        self->decide();
                    });
    }

    // A player's name on the bus: its owner, then whether it plays.
    void appeared(const std::string& name) {
        // Both questions go out without waiting for each other, and their handlers work in either
        // order: one fills owners, the other the rule.
        call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
            [](State& self, const std::string& player, GVariant* reply) {
                if (!reply) return;
                const gchar* owner = nullptr;
                g_variant_get(reply, "(&s)", &owner);
                self.owners.insert_or_assign(player, owner);
            },
            name);
        call(
            name.c_str(), mpris_object_path, dbus_properties_interface, "Get",
            g_variant_new("(ss)", mpris_player_interface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"),
            [](State& self, const std::string& player, GVariant* reply) {
                // Gone again before it answered: never followed.
                if (!reply) return;
                GVariant* status = nullptr;
                g_variant_get(reply, "(v)", &status);
                // The reply type only promises some variant, so what is inside must be checked
                // before it is read as a string.
                const bool playing =
                    g_variant_is_of_type(status, G_VARIANT_TYPE_STRING) &&
                    std::string_view(g_variant_get_string(status, nullptr)) == "Playing";
                g_variant_unref(status);
                self.rule.seen(player, playing);
            },
            name);
    }

    static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
        auto self = from(data);
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
        const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        if (!is_player_name(name)) return;
        // An empty new owner means the name has left the bus. Otherwise it is new or has changed
        // hands, and its status is asked again.
        if (*new_owner) {
            self->owners.insert_or_assign(name, new_owner);
            self->appeared(name);
            return;
        }
        if (auto found = self->owners.find(std::string_view(name)); found != self->owners.end())
            self->owners.erase(found);
        self->rule.gone(name);
        self->decide();
    }

    static void on_properties_changed(GDBusConnection*, const gchar* sender, const gchar*,
                                      const gchar*, const gchar*, GVariant* parameters,
                                      gpointer data) {
        auto self = from(data);
        if (!self || !sender || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)")))
            return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        const bool playing = says_playing(changed);
        g_variant_unref(changed);
        // Only a start of playback matters here. A pause, a stop or a change of other properties
        // tells the rule nothing, so pausing the followed player does not by itself move the
        // choice.
        if (!playing) return;
        // Each name this sender owns is reported. A sender not yet in the map matches nothing; its
        // status comes through the query in appeared.
        for (const auto& [name, owner] : self->owners)
            if (owner == sender) self->rule.playing(name);
        self->decide();
    }

    // Picks the name from the current mode. With a player named, only its instances compete, and
    // the plain name stands in while the rule offers none; with any, Spotify's name stands in. In
    // neither mode it is Spotify's.
    void decide() {
        std::string next = spotify;
        if (!named.empty())
            next = rule.followed([this](std::string_view name) {
                           return host::without_instance(name) == named;
                       })
                       .value_or(named);
        else if (any)
            next = rule.followed().value_or(spotify);
        if (next == followed) return;
        followed = std::move(next);
        // followed is already updated, so a callback that asks followed() sees the new name.
        if (changed) changed(followed);
    }
};

PlayerFollow::PlayerFollow(std::shared_ptr<SessionBus> bus) : state_(std::make_shared<State>()) {
    state_->bus = std::move(bus);
}

PlayerFollow::~PlayerFollow() {
    // Stopped here and not left to State's destructor, because a callback that is just running may
    // hold State a little longer.
    state_->stop();
}

void PlayerFollow::follow_any(bool any) {
    // Asking for the mode already in force must not restart, since that would throw away what the
    // rule has learnt. A named player is a mode of its own, so even follow_any(false) goes on from
    // there.
    if (any == state_->any && state_->named.empty()) return;
    state_->any = any;
    state_->named.clear();
    state_->restart();
}

void PlayerFollow::follow_player(std::string bus_name) {
    if (bus_name == state_->named && !state_->any) return;
    state_->any = false;
    // An empty name leaves nothing to listen for, so restart only stops and falls back to
    // Spotify's name.
    state_->named = std::move(bus_name);
    state_->restart();
}

const std::string& PlayerFollow::followed() const {
    // Refers to a string that changes with the next decision; copy it to keep it.
    return state_->followed;
}

void PlayerFollow::on_change(std::function<void(const std::string&)> changed) {
    // Replaces the callback set before and does not run at once; the current name comes from
    // followed().
    state_->changed = std::move(changed);
}

} // namespace lumabar::mpris
