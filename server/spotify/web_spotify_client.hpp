#pragma once

#include "spotify_client.hpp"

#include <string>

namespace lumabar::server {

struct SpotifyApp {
    std::string client_id;
    std::string client_secret;
    std::string redirect_uri; // exactly as the authorize request named it
    std::string accounts_base;
    std::string api_base;
};

// Talks to Spotify (or a stand-in at the configured bases) over HTTP.
class WebSpotifyClient final : public SpotifyClient {
  public:
    explicit WebSpotifyClient(SpotifyApp app) : app_(std::move(app)) {}

    SpotifyResult<TokenGrant> exchange_code(std::string_view code) override;
    SpotifyResult<TokenGrant> refresh(std::string_view refresh_token) override;
    std::string account_email(std::string_view access_token) override;

  private:
    SpotifyResult<TokenGrant> token_request(std::string form);

    SpotifyApp app_;
};

} // namespace lumabar::server
