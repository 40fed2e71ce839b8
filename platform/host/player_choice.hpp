#pragma once

#include <string>
#include <string_view>

namespace lumabar::host {

// A player on the bus, as the user chooses it: its bus name without an instance suffix, and
// its own name for itself (MPRIS Identity: "mpv", "VLC media player").
struct PlayerEntry {
    std::string name;
    std::string identity;

    bool operator==(const PlayerEntry&) const = default;
};

// The player the user chose, as "prefs.conf" keeps it: "spotify" (Spotify's player), "playing"
// (whichever started playing last), or one MPRIS player by its bus name without an instance
// suffix ("org.mpris.MediaPlayer2.vlc"), so that the choice outlives the player's restart.
bool is_player_choice(std::string_view choice);

// A player's bus name without the suffix a second instance takes (mpv, VLC and Chromium add
// ".instance<PID>", Firefox ".instance_1_<N>"); other names as they are.
std::string without_instance(std::string_view bus_name);

} // namespace lumabar::host
