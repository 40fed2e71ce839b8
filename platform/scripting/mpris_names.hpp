#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumabar::scripting {

// "org.mpris.MediaPlayer2." + the application name in lower case; nothing when the name
// cannot be one element of a bus name (so no other name on the bus can be reached).
std::optional<std::string> mpris_bus_name(std::string_view application);

// A track id as Spotify's scripting gives it: "/com/spotify/track/ID" becomes
// "spotify:track:ID"; any other id passes through.
std::string scripting_track_id(std::string_view mpris_track_id);

// Spotify once served artwork from open.spotify.com/image; the same image lives on i.scdn.co.
std::string scripting_artwork_url(std::string_view mpris_art_url);

} // namespace lumabar::scripting
