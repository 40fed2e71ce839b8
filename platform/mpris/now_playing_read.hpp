#pragma once

#include "platform/host/now_playing.hpp"
#include "platform/script/media_player.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace lumabar::mpris {

// The record from one reading of the player, field by field: each field is the player's own
// value, printed as the page's now-playing read prints it, so that no text of the player can
// spill into another field. `artwork` is the address the page loads for the track's artwork
// (the caller decides which it may load). `rate` is the player's playback rate; the record moves
// only while it plays.
host::NowPlayingRecord
now_playing_record(const std::expected<script::PlayerSnapshot, script::PlayerFault>& reading,
                   const std::string& artwork, double rate, std::int64_t read_at_ms);

} // namespace lumabar::mpris
