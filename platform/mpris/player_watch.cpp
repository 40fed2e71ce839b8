#include "platform/mpris/player_watch.hpp"

#include "platform/mpris/local_artwork.hpp"
#include "platform/mpris/mpris_names.hpp"
#include "platform/mpris/mpris_snapshot.hpp"
#include "platform/mpris/now_playing_read.hpp"

#include <cmath>
#include <optional>

namespace lumabar::mpris {
namespace {

using Weak = std::weak_ptr<PlayerWatch::State>;

void forget(gpointer weak) {
    delete static_cast<Weak*>(weak);
}

std::int64_t wall_clock_ms() {
    return g_get_real_time() / 1000;
}

// Holds one value taken out of a dictionary, or none.
struct Held {
    GVariant* value = nullptr;
    Held(GVariant* dict, const char* key) {
        if (dict) value = g_variant_lookup_value(dict, key, nullptr);
    }
    ~Held() {
        if (value) g_variant_unref(value);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // The value's text form, for telling whether it changed.
    std::string printed() const {
        if (!value) return {};
        gchar* text = g_variant_print(value, TRUE);
        std::string out(text);
        g_free(text);
        return out;
    }
};

std::optional<double> microseconds_as_seconds(GVariant* v) {
    if (!v) return std::nullopt;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64))
        return static_cast<double>(g_variant_get_int64(v)) / 1e6;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64))
        return static_cast<double>(g_variant_get_uint64(v)) / 1e6;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
        return static_cast<double>(g_variant_get_int32(v)) / 1e6;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
        const double d = g_variant_get_double(v) / 1e6;
        if (std::isfinite(d)) return d;
    }
    return std::nullopt;
}

std::string text_of(GVariant* dict, const char* key) {
    Held value(dict, key);
    if (!value.value || !g_variant_is_of_type(value.value, G_VARIANT_TYPE_STRING)) return {};
    return g_variant_get_string(value.value, nullptr);
}

// The track the metadata tells of. Players that keep one track id for every track (Audacious,
// Firefox) still change its title or its file.
std::string track_key(GVariant* metadata) {
    if (!metadata) return {};
    return Held(metadata, "mpris:trackid").printed() + '\n' + text_of(metadata, "xesam:title") +
           '\n' + text_of(metadata, "xesam:url");
}

// The Metadata of a{sv} properties, or null.
GVariant* metadata_of(GVariant* properties) {
    if (!properties) return nullptr;
    return g_variant_lookup_value(properties, "Metadata", G_VARIANT_TYPE_VARDICT);
}

// Metadata a player sent in a PropertiesChanged, merged with what it told before when it is a
// piece of it: without the track id that every whole Metadata carries (Chromium sends each
// field on its own). A whole Metadata stands alone, so that a new track keeps nothing of the
// last. Gives a new floating value, or null when `changed` holds no Metadata.
GVariant* merged_metadata(GVariant* properties, GVariant* changed) {
    Held piece(changed, "Metadata");
    if (!piece.value || !g_variant_is_of_type(piece.value, G_VARIANT_TYPE_VARDICT)) return nullptr;
    GVariant* before = metadata_of(properties);
    const bool whole =
        Held(piece.value, "mpris:trackid").value || !before || !Held(before, "mpris:trackid").value;
    GVariantDict dict;
    g_variant_dict_init(&dict, whole ? piece.value : before);
    if (before) g_variant_unref(before);
    if (!whole) {
        GVariantIter iter;
        g_variant_iter_init(&iter, piece.value);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            g_variant_dict_insert_value(&dict, key, value);
            g_variant_unref(value);
        }
    }
    return g_variant_dict_end(&dict);
}

} // namespace

struct PlayerWatch::State : std::enable_shared_from_this<State> {
    std::optional<std::string> bus_name;
    std::shared_ptr<SessionBus> bus;
    Clock clock;
    GDBusConnection* connection = nullptr;
    guint owner_signal = 0;
    guint properties_signal = 0;
    guint seeked_signal = 0;
    std::string owner;
    unsigned generation = 0;        // of the owner; replies for an earlier one are dropped
    GVariant* properties = nullptr; // a{sv}; null while no player is known
    double base_position = 0;       // seconds, at base_at
    std::int64_t base_at = 0;
    int reads = 0; // under way for the current owner; the record waits for them
    guint idle = 0;
    std::string identity; // of the current owner
    // The player's artwork from a local file or inline data: the address it was read from, for
    // which track, and the image, served under the next name for each new one.
    std::string artwork_base; // the page's address of the artwork folder
    std::string art_url;
    std::string art_track;
    std::optional<host::ServedImage> image;
    unsigned image_number = 0;
    unsigned art_asked = 0; // the latest read; an earlier one's answer is dropped
    ArtworkReader read_artwork = read_local_artwork;
    host::NowPlayingRecord record;
    std::function<void(const host::NowPlayingRecord&)> changed;

    ~State() { close(); }

    gpointer weak() { return new Weak(weak_from_this()); }

    static std::shared_ptr<State> from(gpointer data) { return static_cast<Weak*>(data)->lock(); }

    unsigned starts = 0; // a connection asked for by an earlier start is not used

    void start() {
        if (!bus_name) return;
        bus->connect([weak = weak_from_this(), mine = ++starts](GDBusConnection* opened) {
            auto self = weak.lock();
            if (self && opened && self->starts == mine) self->connected(opened);
        });
    }

    // Another player from now on. The record stands until the new one's is read, so that a
    // switch shows no empty frame between the two.
    void retarget(std::string name) {
        if (bus_name == name) return;
        close();
        owner.clear();
        ++generation;
        reads = 0;
        forget_artwork();
        bus_name = std::move(name);
        start();
    }

    void close() {
        drop_player_signals();
        if (connection && owner_signal)
            g_dbus_connection_signal_unsubscribe(connection, owner_signal);
        owner_signal = 0;
        if (idle) g_source_remove(idle);
        idle = 0;
        set_properties(nullptr);
        if (connection) g_object_unref(connection);
        connection = nullptr;
    }

    void connected(GDBusConnection* opened) {
        connection = G_DBUS_CONNECTION(g_object_ref(opened));
        // Subscribed before asking, so that no coming or going falls between the two.
        owner_signal = g_dbus_connection_signal_subscribe(
            connection, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", bus_name->c_str(), G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
            weak(), forget);
        call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
            g_variant_new("(s)", bus_name->c_str()), G_VARIANT_TYPE("(s)"),
            [](State& self, GVariant* reply) {
                if (!reply) return self.forget_player(); // no owner: the player is not running
                const gchar* found = nullptr;
                g_variant_get(reply, "(&s)", &found);
                self.adopt(found);
            },
            false);
    }

    // Calls a method; `done` gets the reply, or null on failure. With `counted`, the reply
    // belongs to the current owner: the record waits for it, and it is dropped once the owner
    // has changed.
    using Done = void (*)(State&, GVariant*);
    void call(const char* destination, const char* path, const char* interface, const char* method,
              GVariant* parameters, const GVariantType* reply_type, Done done,
              bool counted = true) {
        if (counted) ++reads;
        call_method(connection, destination, path, interface, method, parameters, reply_type,
                    [weak = weak_from_this(), start = starts, mine = generation, counted,
                     done](GVariant* reply) {
                        auto self = weak.lock();
                        // Replies for another player (before a retarget) or owner are dropped.
                        if (!self || start != self->starts || (counted && mine != self->generation))
                            return;
                        if (counted) --self->reads;
                        done(*self, reply);
                        self->schedule_publish();
                    });
    }

    void adopt(const std::string& unique_name) {
        if (unique_name == owner) return;
        forget_player();
        owner = unique_name;
        properties_signal = g_dbus_connection_signal_subscribe(
            connection, owner.c_str(), dbus_properties_interface, "PropertiesChanged",
            mpris_object_path, mpris_player_interface, G_DBUS_SIGNAL_FLAGS_NONE,
            on_properties_changed, weak(), forget);
        seeked_signal = g_dbus_connection_signal_subscribe(
            connection, owner.c_str(), mpris_player_interface, "Seeked", mpris_object_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_seeked, weak(), forget);
        read_all();
        read_identity();
    }

    void read_identity() {
        call(owner.c_str(), mpris_object_path, dbus_properties_interface, "Get",
             g_variant_new("(ss)", "org.mpris.MediaPlayer2", "Identity"), G_VARIANT_TYPE("(v)"),
             [](State& self, GVariant* reply) {
                 if (!reply) return;
                 GVariant* value = nullptr;
                 g_variant_get(reply, "(v)", &value);
                 if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                     self.identity = g_variant_get_string(value, nullptr);
                 g_variant_unref(value);
             });
    }

    void forget_player() {
        drop_player_signals();
        owner.clear();
        identity.clear();
        ++generation;
        reads = 0;
        forget_artwork();
        set_properties(nullptr);
        schedule_publish();
    }

    void drop_player_signals() {
        for (guint* id : {&properties_signal, &seeked_signal}) {
            if (connection && *id) g_dbus_connection_signal_unsubscribe(connection, *id);
            *id = 0;
        }
    }

    // Takes over the reference it is given.
    void set_properties(GVariant* next) {
        if (properties) g_variant_unref(properties);
        properties = next;
    }

    void read_all() {
        call(owner.c_str(), mpris_object_path, dbus_properties_interface, "GetAll",
             g_variant_new("(s)", mpris_player_interface), G_VARIANT_TYPE("(a{sv})"),
             [](State& self, GVariant* reply) {
                 if (!reply) return self.set_properties(nullptr);
                 self.set_properties(g_variant_get_child_value(reply, 0));
                 Held position(self.properties, "Position");
                 self.rebase(microseconds_as_seconds(position.value).value_or(0));
                 self.follow_artwork();
             });
    }

    // Reads a new local image as soon as it is announced, for players delete their temporary
    // files soon after; the record waits for it. Any other artwork needs no image here.
    void follow_artwork() {
        GVariant* metadata = metadata_of(properties);
        const std::string url = text_of(metadata, "mpris:artUrl");
        const std::string track = track_key(metadata);
        if (metadata) g_variant_unref(metadata);
        if (artwork_source(url) != ArtworkSource::Local) return forget_artwork();
        if (url == art_url && track == art_track) return;
        const bool same_address = url == art_url;
        art_url = url;
        art_track = track;
        ++reads;
        ArtRead read{weak_from_this(), starts,       generation,
                     ++art_asked,      same_address, std::make_shared<bool>(true)};
        read_artwork(url, [read](auto image) {
            auto self = read.current();
            if (!self) return;
            read.let_go(*self);
            if (read.asked == self->art_asked)
                self->take_image(std::move(image), read.same_address);
            self->schedule_publish();
        });
        // The record waits for the image, but not for ever: a file on a mount that hangs must
        // not hold back the title and the state. Until the image comes, the placeholder.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, artwork_wait_ms,
            +[](gpointer data) -> gboolean {
                const auto& read = *static_cast<ArtRead*>(data);
                auto self = read.current();
                if (self && *read.waited_for) {
                    read.let_go(*self);
                    if (read.asked == self->art_asked && !read.same_address) self->image.reset();
                    self->schedule_publish();
                }
                return G_SOURCE_REMOVE;
            },
            new ArtRead(read), [](gpointer data) { delete static_cast<ArtRead*>(data); });
    }

    // One read of local artwork, which the record waits for until it answers or its time is up.
    struct ArtRead {
        std::weak_ptr<State> state;
        unsigned start;
        unsigned generation;
        unsigned asked;
        bool same_address;
        std::shared_ptr<bool> waited_for;

        // The watch, while it still follows the owner the read was asked for.
        std::shared_ptr<State> current() const {
            auto self = state.lock();
            return self && self->starts == start && self->generation == generation ? self : nullptr;
        }
        void let_go(State& self) const {
            if (!*waited_for) return;
            *waited_for = false;
            --self.reads;
        }
    };

    void take_image(std::optional<host::ServedImage> next, bool same_address) {
        // The same address read again for the next track: a file gone since was the same image.
        if (!next) {
            if (!same_address) image.reset();
            return;
        }
        if (image && image->content_type == next->content_type && *image->bytes == *next->bytes)
            return;
        image = std::move(next);
        ++image_number;
    }

    void forget_artwork() {
        image.reset();
        art_url.clear();
        art_track.clear();
        ++art_asked;
    }

    std::string served_path() const {
        return std::string(host::artwork_path) + std::to_string(image_number);
    }

    // The address the page loads for the track's artwork: https as it is, a local image as the
    // host serves it; anything else names nothing the host serves, and the page shows its
    // placeholder.
    std::string shown_artwork(const std::string& url) const {
        switch (artwork_source(url)) {
        case ArtworkSource::None:
            return {};
        case ArtworkSource::Web:
            return url;
        case ArtworkSource::Local:
            if (image && url == art_url) return artwork_base + served_path();
            break;
        case ArtworkSource::Refused:
            break;
        }
        return artwork_base + std::string(host::artwork_path) + "none";
    }

    void read_position() {
        call(owner.c_str(), mpris_object_path, dbus_properties_interface, "Get",
             g_variant_new("(ss)", mpris_player_interface, "Position"), G_VARIANT_TYPE("(v)"),
             [](State& self, GVariant* reply) {
                 if (!reply) return; // the derived position stands
                 GVariant* value = nullptr;
                 g_variant_get(reply, "(v)", &value);
                 if (auto seconds = microseconds_as_seconds(value)) self.rebase(*seconds);
                 g_variant_unref(value);
             });
    }

    void rebase(double seconds) {
        base_position = seconds;
        base_at = clock();
    }

    double rate() const {
        Held status(properties, "PlaybackStatus");
        if (!status.value || !g_variant_is_of_type(status.value, G_VARIANT_TYPE_STRING) ||
            std::string_view(g_variant_get_string(status.value, nullptr)) != "Playing")
            return 0;
        Held rate(properties, "Rate");
        if (rate.value && g_variant_is_of_type(rate.value, G_VARIANT_TYPE_DOUBLE))
            return g_variant_get_double(rate.value);
        return 1;
    }

    double position_now() const {
        return base_position + static_cast<double>(clock() - base_at) / 1000 * rate();
    }

    static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
        auto self = from(data);
        if (!self) return;
        const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
        if (*new_owner)
            self->adopt(new_owner);
        else if (!self->owner.empty())
            self->forget_player();
    }

    static void on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar*, GVariant* parameters, gpointer data) {
        auto self = from(data);
        if (!self || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        // While the first reading is on its way, it is newer than any signal before it.
        if (!self->properties) return;
        GVariant* changed = g_variant_get_child_value(parameters, 1);
        GVariant* invalidated = g_variant_get_child_value(parameters, 2);
        self->merge(changed, g_variant_n_children(invalidated) > 0);
        g_variant_unref(changed);
        g_variant_unref(invalidated);
    }

    void merge(GVariant* changed, bool invalidated) {
        const double before = position_now();
        const double rate_before = rate();
        GVariant* metadata_before = metadata_of(properties);
        const std::string track_before = track_key(metadata_before);
        if (metadata_before) g_variant_unref(metadata_before);
        Held status_before(properties, "PlaybackStatus");
        const std::string status_text = status_before.printed();

        GVariantDict dict;
        g_variant_dict_init(&dict, properties);
        GVariantIter iter;
        g_variant_iter_init(&iter, changed);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            g_variant_dict_insert_value(&dict, key, value);
            g_variant_unref(value);
        }
        if (GVariant* metadata = merged_metadata(properties, changed))
            g_variant_dict_insert_value(&dict, "Metadata", metadata);
        set_properties(g_variant_ref_sink(g_variant_dict_end(&dict)));

        Held position(changed, "Position");
        GVariant* metadata_now = metadata_of(properties);
        const bool new_track = track_key(metadata_now) != track_before;
        if (metadata_now) g_variant_unref(metadata_now);
        if (auto seconds = microseconds_as_seconds(position.value)) {
            rebase(*seconds);
        } else if (new_track || rate() != rate_before ||
                   Held(properties, "PlaybackStatus").printed() != status_text) {
            // Derived until the player tells: a new track starts at 0, otherwise the clock
            // stops or starts where it stood.
            rebase(new_track ? 0 : before);
            read_position();
        }
        follow_artwork();
        if (invalidated) read_all();
        schedule_publish();
    }

    static void on_seeked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
        auto self = from(data);
        if (!self || !self->properties) return;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(x)"))) return;
        GVariant* position = g_variant_get_child_value(parameters, 0);
        if (auto seconds = microseconds_as_seconds(position)) self->rebase(*seconds);
        g_variant_unref(position);
        self->schedule_publish();
    }

    // However many changes a turn brings, the record is built once after them.
    void schedule_publish() {
        if (idle) return;
        idle = g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            +[](gpointer data) -> gboolean {
                if (auto self = from(data)) {
                    self->idle = 0;
                    self->publish();
                }
                return G_SOURCE_REMOVE;
            },
            weak(), forget);
    }

    void publish() {
        if (reads > 0) return; // the last reply publishes
        std::expected<script::PlayerSnapshot, script::PlayerFault> reading =
            std::unexpected(script::PlayerFault::NotRunning);
        std::string artwork;
        if (properties) {
            reading = snapshot_from_properties(properties);
            reading->position_seconds = base_position;
            if (reading->track) artwork = shown_artwork(reading->track->artwork_url);
        }
        auto next = now_playing_record(reading, artwork, rate(), base_at);
        if (properties) next.player = identity;
        next.running = !owner.empty();
        if (next == record) return;
        record = std::move(next);
        if (changed) changed(record);
    }
};

PlayerWatch::PlayerWatch(std::string application, std::shared_ptr<SessionBus> bus, Clock clock,
                         ArtworkReader read_artwork)
    : state_(std::make_shared<State>()) {
    if (read_artwork) state_->read_artwork = std::move(read_artwork);
    state_->bus_name = mpris_bus_name(application);
    state_->artwork_base = host::page_origin;
    state_->bus = std::move(bus);
    state_->clock = clock ? std::move(clock) : Clock(wall_clock_ms);
    state_->start();
}

PlayerWatch::~PlayerWatch() {
    state_->close();
}

const host::NowPlayingRecord& PlayerWatch::current() const {
    return state_->record;
}

void PlayerWatch::watch(std::string bus_name) {
    state_->retarget(std::move(bus_name));
}

std::optional<host::ServedImage> PlayerWatch::served_artwork(std::string_view path) const {
    if (!state_->image || path != state_->served_path()) return std::nullopt;
    return state_->image;
}

void PlayerWatch::on_change(std::function<void(const host::NowPlayingRecord&)> changed) {
    state_->changed = std::move(changed);
}

} // namespace lumabar::mpris
