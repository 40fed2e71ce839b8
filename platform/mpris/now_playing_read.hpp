#pragma once

#include "platform/host/now_playing.hpp"
#include "platform/script/media_player.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace lumabar::mpris {

// The page's now-playing and artwork reads, answered from one reading of the player through
// the script engine itself, so the record and a script run cannot disagree. `rate` is the
// player's playback rate; the record moves only while it plays.
host::NowPlayingRecord
now_playing_record(const std::string& application,
                   const std::expected<script::PlayerSnapshot, script::PlayerFault>& reading,
                   double rate, std::int64_t read_at_ms);

// The page's split of the now-playing line: pieces between ";," in order, missing ones empty.
host::TrackFields track_fields(std::string_view line);

} // namespace lumabar::mpris
