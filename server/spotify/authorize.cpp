/*
 * Builds the authorize link by joining the fixed scope list and percent-encoding the configured
 * values and the caller's state, so that none of them can break out of its query parameter.
 */
#include "authorize.hpp"

#include "http_call.hpp"

#include <array>

namespace lumabar::server {
namespace {

// user-library-modify lets the widget's heart save and remove the playing track.
constexpr std::array<std::string_view, 7> scopes{
    "user-read-email",          "user-read-currently-playing", "user-library-read",
    "user-read-playback-state", "user-modify-playback-state",  "playlist-read-private",
    "user-library-modify",
};

} // namespace

std::string authorize_url(const ServerConfig& config, std::string_view state) {
    std::string scope;
    // The names hold only letters and hyphens, so just the separating spaces need encoding, as in
    // "user-read-email%20user-read-currently-playing".
    for (const std::string_view name : scopes)
        scope += (scope.empty() ? "" : "%20") + std::string(name);
    return config.spotify_accounts_base + "/authorize?client_id=" + form_encode(config.client_id) +
           "&response_type=code&scope=" + scope +
           "&redirect_uri=" + form_encode(config.login_redirect()) + "&state=" + form_encode(state);
}

} // namespace lumabar::server
