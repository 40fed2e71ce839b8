#include "app_config.hpp"

#include <string>

namespace lumabar {
namespace {

// "scheme://host[:port]" of a base URL: a source with a path would admit only that one path.
std::string origin_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto path = url.find('/', scheme + 3);
    return std::string(url.substr(0, path));
}

} // namespace

std::string content_security_policy(const ServiceSettings& services) {
    // Artwork comes from wherever a player says over https (Spotify's image hosts, a browser's
    // thumbnails), inline as data:, or from the host itself; images run no code. Requests go
    // only to the build's three services.
    return "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
           "img-src 'self' data: https:; connect-src " +
           origin_of(services.account_api_base) + " https://" + std::string(services.web_api_host) +
           " " + origin_of(services.release_api_base) +
           "; base-uri 'none'; form-action 'none'; frame-src 'none'; frame-ancestors 'none'";
}

} // namespace lumabar
