/*
 * Asks the bus for its names, keeps those under the media player prefix and asks each for its
 * Identity. The stages are nested callbacks: the connection, the list of names, then one Get per
 * name, sent without waiting for the one before. The Get callbacks share one Listing, which counts
 * the answers down and delivers the entries on the last. Without a connection or a matching name,
 * the caller gets an empty list.
 */
#include "platform/mpris/player_list.hpp"

#include "platform/mpris/mpris_names.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace lumabar::mpris {
namespace {

constexpr std::string_view prefix = "org.mpris.MediaPlayer2.";

// The answers gathered so far, and how many are still on their way.
struct Listing {
    std::map<std::string, std::string> identities; // base name -> identity
    std::size_t waiting = 0;
    std::function<void(std::vector<host::PlayerEntry>)> done;

    // Has to run once for each name asked, failed calls included, or `done` would never run. With
    // `waiting` at 3, the first two calls return early and the third sorts and delivers.
    void answered() {
        if (--waiting > 0) return;
        std::vector<host::PlayerEntry> entries;
        for (const auto& [name, identity] : identities)
            entries.push_back({name, identity});
        std::ranges::sort(entries, [](const auto& a, const auto& b) {
            return g_ascii_strcasecmp(a.identity.c_str(), b.identity.c_str()) < 0;
        });
        done(std::move(entries));
    }
};

// "a.b.vlc" gives "vlc". Without a dot, rfind gives npos and adding 1 wraps to 0, so the whole
// name is kept.
std::string fallback_identity(const std::string& base) {
    return base.substr(base.rfind('.') + 1);
}

} // namespace

void list_players(const std::shared_ptr<SessionBus>& bus,
                  std::function<void(std::vector<host::PlayerEntry>)> done) {
    bus->connect([done = std::move(done)](GDBusConnection* connection) mutable {
        if (!connection) return done({});
        // Keeps the connection alive until the ListNames callback, where `owner` drops this
        // reference on every way out.
        auto* held = G_DBUS_CONNECTION(g_object_ref(connection));
        call_method(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
            [held, done = std::move(done)](GVariant* reply) mutable {
                std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> owner(held,
                                                                                  g_object_unref);
                std::vector<std::string> names;
                if (reply) {
                    GVariantIter* iter = nullptr;
                    g_variant_get(reply, "(as)", &iter);
                    const gchar* name = nullptr;
                    // "&s" lends a pointer into the reply, so each match is copied. A name that is
                    // the bare prefix is passed over.
                    while (g_variant_iter_next(iter, "&s", &name))
                        if (std::string_view(name).starts_with(prefix) &&
                            std::string_view(name).size() > prefix.size())
                            names.emplace_back(name);
                    g_variant_iter_free(iter);
                }
                if (names.empty()) return done({});
                auto listing = std::make_shared<Listing>();
                listing->waiting = names.size();
                listing->done = std::move(done);
                for (const auto& name : names) {
                    call_method(held, name.c_str(), mpris_object_path, dbus_properties_interface,
                                "Get", g_variant_new("(ss)", "org.mpris.MediaPlayer2", "Identity"),
                                G_VARIANT_TYPE("(v)"),
                                [listing, base = host::without_instance(name)](GVariant* answer) {
                                    std::string identity;
                                    if (answer) {
                                        GVariant* value = nullptr;
                                        g_variant_get(answer, "(v)", &value);
                                        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                                            identity = g_variant_get_string(value, nullptr);
                                        g_variant_unref(value);
                                    }
                                    if (identity.empty()) identity = fallback_identity(base);
                                    // Instances with the same base name share one entry: the first
                                    // answer stays, even a fallback, and later ones only count
                                    // down.
                                    listing->identities.try_emplace(base, identity);
                                    listing->answered();
                                });
                }
            });
    });
}

} // namespace lumabar::mpris
