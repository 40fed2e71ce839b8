#pragma once

#include "platform/script/media_player.hpp"

#include <glib.h>

namespace lumabar::mpris {

// Reads the player's properties (the a{sv} of Properties.GetAll on the MPRIS Player interface)
// as the scripting dictionary shows them. Position and mpris:length are microseconds. No
// mpris:trackid, or the NoTrack path, means there is no current track.
script::PlayerSnapshot snapshot_from_properties(GVariant* properties);

} // namespace lumabar::mpris
