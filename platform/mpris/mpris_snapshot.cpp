/*
 * Converts an MPRIS player's property dictionary into a PlayerSnapshot. Each property is looked up
 * by name, mostly with the type it must have, and one that is missing or of another type leaves
 * its field as default construction made it. The nested Metadata dictionary goes through
 * track_from_metadata in the same way. Nothing is kept between calls, and the text taken out is
 * copied, so the snapshot does not depend on the dictionary's lifetime.
 */
#include "platform/mpris/mpris_snapshot.hpp"

#include "platform/mpris/mpris_names.hpp"

#include <cmath>
#include <cstring>

namespace lumabar::mpris {
namespace {

// Owns one looked-up value.
struct Lookup {
    GVariant* value;
    // A value of another type than asked for counts as absent and gives null; a null type accepts
    // any.
    Lookup(GVariant* dict, const char* key, const GVariantType* type)
        : value(g_variant_lookup_value(dict, key, type)) {}
    ~Lookup() {
        if (value) g_variant_unref(value);
    }
    // A copy would release the same reference twice.
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;
    explicit operator bool() const { return value != nullptr; }
    // Only valid after the bool test, and only for values looked up as text.
    std::string text() const { return g_variant_get_string(value, nullptr); }
};

// Players differ in the integer type they send times in; some send doubles.
std::int64_t whole_number(GVariant* v) {
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64))
        return static_cast<std::int64_t>(g_variant_get_uint64(v));
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
        const double d = g_variant_get_double(v);
        // llround has no defined result outside the 64-bit range, so a larger double, NaN or
        // infinity falls through to 0.
        if (std::isfinite(d) && std::fabs(d) < 9e18) return std::llround(d);
    }
    return 0;
}

// Accepts a single string as well as the usual list, which is joined: "A" and "B" give "A, B".
// Neither form gives empty text.
std::string artist_text(GVariant* metadata) {
    if (Lookup one(metadata, "xesam:artist", G_VARIANT_TYPE_STRING); one) return one.text();
    Lookup many(metadata, "xesam:artist", G_VARIANT_TYPE_STRING_ARRAY);
    if (!many) return {};
    std::string out;
    gsize n = 0;
    const gchar** names = g_variant_get_strv(many.value, &n);
    for (gsize i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    // Only the array is freed; the strings in it belong to the variant that many holds.
    g_free(names);
    return out;
}

std::optional<script::TrackInfo> track_from_metadata(GVariant* metadata) {
    std::string raw;
    if (Lookup path(metadata, "mpris:trackid", G_VARIANT_TYPE_OBJECT_PATH); path)
        raw = path.text();
    else if (Lookup text(metadata, "mpris:trackid", G_VARIANT_TYPE_STRING); text)
        raw = text.text();
    // Without a usable id the whole track is dropped, even if a title or artist was sent.
    if (raw.empty() || raw == "/org/mpris/MediaPlayer2/TrackList/NoTrack") return std::nullopt;

    script::TrackInfo track;
    track.id = scripting_track_id(raw);
    // Spotify has sent the same path as a plain string; it still addresses the track.
    if (g_variant_is_object_path(raw.c_str())) track.object_path = raw;
    if (Lookup title(metadata, "xesam:title", G_VARIANT_TYPE_STRING); title)
        track.name = title.text();
    track.artist = artist_text(metadata);
    if (Lookup art(metadata, "mpris:artUrl", G_VARIANT_TYPE_STRING); art)
        track.artwork_url = scripting_artwork_url(art.text());
    // Microseconds to milliseconds by integer division, which drops the rest: 215999999 becomes
    // 215999.
    if (Lookup length(metadata, "mpris:length", nullptr); length)
        track.duration_ms = whole_number(length.value) / 1000;
    return track;
}

} // namespace

script::PlayerSnapshot snapshot_from_properties(GVariant* properties) {
    script::PlayerSnapshot s;
    if (Lookup status(properties, "PlaybackStatus", G_VARIANT_TYPE_STRING); status) {
        const auto text = status.text();
        // Any other text leaves the state unset instead of being taken for one of the three.
        if (text == "Playing") s.state = script::PlayerState::Playing;
        if (text == "Paused") s.state = script::PlayerState::Paused;
        if (text == "Stopped") s.state = script::PlayerState::Stopped;
    }
    // Both "Track" and "Playlist" count as repeating.
    if (Lookup loop(properties, "LoopStatus", G_VARIANT_TYPE_STRING); loop)
        s.repeating = loop.text() != "None";
    if (Lookup shuffle(properties, "Shuffle", G_VARIANT_TYPE_BOOLEAN); shuffle)
        s.shuffling = g_variant_get_boolean(shuffle.value);
    // Looked up without a type because whole_number sorts out the numeric ones: 1500000 gives 1.5
    // seconds.
    if (Lookup position(properties, "Position", nullptr); position)
        s.position_seconds = static_cast<double>(whole_number(position.value)) / 1e6;
    if (Lookup metadata(properties, "Metadata", G_VARIANT_TYPE_VARDICT); metadata)
        s.track = track_from_metadata(metadata.value);
    return s;
}

} // namespace lumabar::mpris
