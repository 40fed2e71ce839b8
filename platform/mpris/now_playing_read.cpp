#include "platform/mpris/now_playing_read.hpp"

#include "platform/script/script_value.hpp"
#include "platform/script/value_ops.hpp"

#include <cmath>

namespace lumabar::mpris {
namespace {

// A field as the read prints it: the value joined to ";" as the script joins them (text to
// text, anything else into a list), up to that ";", where the page splits.
std::string piece(const script::Value& value) {
    const auto joined = script::concatenate(value, script::Value{std::string(";")});
    std::string text = script::print_value(joined ? *joined : value);
    if (joined && text.ends_with(';')) text.pop_back();
    return text;
}

// A field after the first: the runner puts one blank after each comma of the list.
std::string later(const script::Value& value) {
    return " " + piece(value);
}

} // namespace

host::NowPlayingRecord
now_playing_record(const std::expected<script::PlayerSnapshot, script::PlayerFault>& reading,
                   const std::string& artwork, double rate, std::int64_t read_at_ms) {
    host::NowPlayingRecord record;
    // Every read names the current track: none, and each of them would fail.
    if (!reading || !reading->track) return record;
    const script::TrackInfo& track = *reading->track;
    // A player that leaves out its state, shuffle or repeat (Audacious has neither of the
    // last two) still shows its track: stopped, and neither shuffling nor repeating.
    record.track = host::TrackFields{
        .artist = piece({track.artist}),
        .album = later({artwork}),
        .uri = later({track.id}),
        .repeat = later({reading->repeating.value_or(false)}),
        .shuffle = later({reading->shuffling.value_or(false)}),
        .state = later({reading->state.value_or(script::PlayerState::Stopped)}),
        .name = " " + track.name, // the last field, joined to nothing
    };
    record.artwork = artwork;
    record.position_seconds = reading->position_seconds;
    record.duration_seconds = static_cast<double>(track.duration_ms) / 1000;
    record.read_at_ms = read_at_ms;
    if (reading->state == script::PlayerState::Playing && std::isfinite(rate)) record.rate = rate;
    return record;
}

} // namespace lumabar::mpris
