#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace lumabar::server {

struct TokenGrant {
    std::string access_token;
    std::optional<std::string> refresh_token; // Spotify may keep the old one on refresh
    std::int64_t expires_in = 3600;           // seconds
};

struct SpotifyError {
    // invalid_grant: Spotify refused the code or refresh token for good. failed: anything else
    // (unreachable, 429, 5xx, an unreadable answer), which a later try may get past.
    enum Kind { invalid_grant, failed } kind = failed;
    std::string text; // for the log: never a token, code or secret
};

template <typename T> using SpotifyResult = std::expected<T, SpotifyError>;

// Spotify's accounts service and Web API, as far as linking an account needs them.
class SpotifyClient {
  public:
    virtual ~SpotifyClient() = default;
    virtual SpotifyResult<TokenGrant> exchange_code(std::string_view code) = 0;
    virtual SpotifyResult<TokenGrant> refresh(std::string_view refresh_token) = 0;
    // The current user's e-mail address; empty when Spotify gives none.
    virtual std::string account_email(std::string_view access_token) = 0;
};

} // namespace lumabar::server
