#include "platform/mpris/mpris_names.hpp"

#include <array>

namespace lumabar::mpris {

std::optional<std::string> mpris_bus_name(std::string_view application) {
    // A bus name has at most 255 characters, the fixed prefix takes 23.
    if (application.empty() || application.size() > 200) return std::nullopt;
    if (application.front() >= '0' && application.front() <= '9') return std::nullopt;
    std::string element;
    for (char c : application) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return std::nullopt;
        element += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return "org.mpris.MediaPlayer2." + element;
}

std::string scripting_track_id(std::string_view id) {
    constexpr std::string_view prefix = "/com/spotify/";
    if (!id.starts_with(prefix)) return std::string(id);
    const auto rest = id.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size() ||
        rest.find('/', slash + 1) != std::string_view::npos)
        return std::string(id);
    return "spotify:" + std::string(rest.substr(0, slash)) + ":" +
           std::string(rest.substr(slash + 1));
}

std::string scripting_artwork_url(std::string_view url) {
    for (std::string_view old_host : std::array<std::string_view, 2>{
             "https://open.spotify.com/image/", "http://open.spotify.com/image/"})
        if (url.starts_with(old_host))
            return "https://i.scdn.co/image/" + std::string(url.substr(old_host.size()));
    return std::string(url);
}

} // namespace lumabar::mpris
