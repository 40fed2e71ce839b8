#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lumabar::mpris {

// Which of the MPRIS players on the bus to follow: the one that most recently started playing,
// kept while all pause. Until one has played, Spotify's when it is there, else the first by
// name. Players are named by their bus names.
class FollowRule {
  public:
    void seen(std::string_view name, bool playing); // present at the start, or appeared
    void playing(std::string_view name);            // its status became "Playing"
    void gone(std::string_view name);
    std::optional<std::string> followed() const;
    // The same among the players whose names `among` accepts.
    std::optional<std::string> followed(const std::function<bool(std::string_view)>& among) const;

  private:
    std::map<std::string, std::uint64_t, std::less<>> started_; // present: when it last started
    std::uint64_t clock_ = 0;                                   // 0: never started here
};

} // namespace lumabar::mpris
