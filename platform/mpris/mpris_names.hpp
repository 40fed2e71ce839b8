#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumabar::mpris {

// Where an MPRIS player serves, and how long it may take to answer before it counts as hung.
inline constexpr const char* mpris_object_path = "/org/mpris/MediaPlayer2";
inline constexpr const char* mpris_player_interface = "org.mpris.MediaPlayer2.Player";
inline constexpr const char* dbus_properties_interface = "org.freedesktop.DBus.Properties";
inline constexpr int mpris_call_timeout_ms = 5000;

// "org.mpris.MediaPlayer2." + the application name in lower case; nothing when the name
// cannot be one element of a bus name (so no other name on the bus can be reached).
std::optional<std::string> mpris_bus_name(std::string_view application);

// A track id as Spotify's scripting gives it: "/com/spotify/track/ID" becomes
// "spotify:track:ID"; any other id passes through.
std::string scripting_track_id(std::string_view mpris_track_id);

// Spotify once served artwork from open.spotify.com/image; the same image lives on i.scdn.co.
std::string scripting_artwork_url(std::string_view mpris_art_url);

} // namespace lumabar::mpris
