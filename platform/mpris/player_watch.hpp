#pragma once

#include "platform/host/now_playing.hpp"
#include "platform/host/served_image.hpp"
#include "platform/mpris/local_artwork.hpp"
#include "platform/mpris/session_bus.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumabar::mpris {

// Keeps the now-playing record of one MPRIS player (org.mpris.MediaPlayer2.<name in lower
// case>) from what it announces: PropertiesChanged, Seeked, and its name coming and going. It
// asks the player only when it appears, when a property is invalidated, and for the position
// when the state, track or rate changes (players never signal the position). Artwork from a
// local file or inline data is read at once, off the main loop, and served to the page under
// its own scheme. Nothing runs while nothing changes. Use from the main thread; a player is
// never started.
class PlayerWatch final : public host::NowPlayingFeed {
  public:
    using Clock = std::function<std::int64_t()>; // wall-clock milliseconds

    // `read_artwork` reads local artwork (read_local_artwork when none is given).
    explicit PlayerWatch(std::string application,
                         std::shared_ptr<SessionBus> bus = SessionBus::shared(),
                         Clock clock = nullptr, ArtworkReader read_artwork = nullptr);
    ~PlayerWatch() override;
    PlayerWatch(const PlayerWatch&) = delete;
    PlayerWatch& operator=(const PlayerWatch&) = delete;

    const host::NowPlayingRecord& current() const override;
    void on_change(std::function<void(const host::NowPlayingRecord&)> changed) override;
    // Follows the player of another bus name from now on (a followed player other than the
    // application's own); the record keeps the application's scripting form.
    void watch(std::string bus_name);
    // The followed player's current artwork, when the record names it by this path under the
    // page's origin (host::artwork_path and a number); any other path has none.
    std::optional<host::ServedImage> served_artwork(std::string_view path) const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace lumabar::mpris
