#pragma once

#include "config/server_config.hpp"

#include <string>
#include <string_view>

namespace lumabar::server {

// Spotify's authorize page for a login the service started. The scopes the service asks for are
// named here and nowhere else.
std::string authorize_url(const ServerConfig& config, std::string_view state);

} // namespace lumabar::server
