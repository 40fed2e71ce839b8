#pragma once

#include "platform/mpris/follow_rule.hpp"
#include "platform/mpris/session_bus.hpp"

#include <functional>
#include <memory>
#include <string>

namespace lumabar::mpris {

// Which MPRIS player "the player" is: Spotify's; when asked to follow any, the one that most
// recently started playing (by FollowRule); or one player the user named, whichever of its
// instances started playing last. While following any or a named one, it listens to every
// player's name coming and going and to their PlaybackStatus; nothing else runs. Use from the
// main thread.
class PlayerFollow {
  public:
    explicit PlayerFollow(std::shared_ptr<SessionBus> bus = SessionBus::shared());
    ~PlayerFollow();
    PlayerFollow(const PlayerFollow&) = delete;
    PlayerFollow& operator=(const PlayerFollow&) = delete;

    // false: Spotify's player, as without this choice.
    void follow_any(bool any);
    // The instances of one player, by its bus name without the instance suffix; while none
    // runs, that name, which no one owns. Empty: Spotify's player again.
    void follow_player(std::string bus_name);
    // The followed player's bus name; Spotify's while no other is known.
    const std::string& followed() const;
    // Called with the new bus name each time it changes.
    void on_change(std::function<void(const std::string&)> changed);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

} // namespace lumabar::mpris
