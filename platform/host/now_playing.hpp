#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace lumabar::host {

// The seven fields of the page's now-playing read, as its script prints them: every field
// after the first keeps the blank the runner puts after each comma.
struct TrackFields {
    std::string artist, album, uri, repeat, shuffle, state, name;

    bool operator==(const TrackFields&) const = default;
};

// What the player is playing, as the page's own reads would have answered at `read_at_ms`.
// An empty optional is a read that would have failed (no player, no current track, a property
// the script needs left out); the page keeps what it showed for it.
struct NowPlayingRecord {
    std::optional<TrackFields> track;
    std::optional<std::string> artwork;
    // The position (seconds) when it was read, the wall-clock time of that reading (ms since
    // the epoch) and how fast it moves from there: 0 unless playing.
    std::optional<double> position_seconds;
    std::int64_t read_at_ms = 0;
    double rate = 0;
    std::optional<double> duration_seconds;
    // The player's own name for itself (its MPRIS Identity, "Spotify", "mpv"); empty while
    // none is known.
    std::string player;
    // Whether the followed player is on the bus at all.
    bool running = false;

    bool operator==(const NowPlayingRecord&) const = default;
};

// The host's one record of the player, kept up to date without asking.
class NowPlayingFeed {
  public:
    virtual ~NowPlayingFeed() = default;
    virtual const NowPlayingRecord& current() const = 0;
    // Called on the main loop, at most once a turn, when the record has changed.
    virtual void on_change(std::function<void(const NowPlayingRecord&)> changed) = 0;
};

} // namespace lumabar::host
