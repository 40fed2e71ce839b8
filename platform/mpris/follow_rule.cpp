#include "platform/mpris/follow_rule.hpp"

namespace lumabar::mpris {
namespace {

constexpr std::string_view spotify = "org.mpris.MediaPlayer2.spotify";

} // namespace

void FollowRule::seen(std::string_view name, bool is_playing) {
    auto [at, added] = started_.try_emplace(std::string(name), 0);
    if (is_playing && (added || at->second == 0)) at->second = ++clock_;
}

void FollowRule::playing(std::string_view name) {
    started_.insert_or_assign(std::string(name), ++clock_);
}

void FollowRule::gone(std::string_view name) {
    if (auto found = started_.find(name); found != started_.end()) started_.erase(found);
}

std::optional<std::string> FollowRule::followed() const {
    return followed([](std::string_view) { return true; });
}

std::optional<std::string>
FollowRule::followed(const std::function<bool(std::string_view)>& among) const {
    const std::string* best = nullptr;
    const std::string* first = nullptr;
    std::uint64_t latest = 0;
    for (const auto& [name, at] : started_) {
        if (!among(name)) continue;
        if (!first) first = &name;
        if (at > latest) {
            latest = at;
            best = &name;
        }
    }
    if (best) return *best;
    if (started_.contains(spotify) && among(spotify)) return std::string(spotify);
    if (first) return *first;
    return std::nullopt;
}

} // namespace lumabar::mpris
