#pragma once

#include <string>
#include <string_view>

namespace lumabar::server {

// `bytes` fresh random bytes as URL-safe base64 without padding: fit for a cookie, a form field
// or a query value as they are.
std::string random_token(std::size_t bytes);

// A digest of a token, as URL-safe base64, for keeping where the token itself must not be.
std::string token_digest(std::string_view token);

// Compares in time that does not depend on where the texts differ.
bool same_token(std::string_view a, std::string_view b);

} // namespace lumabar::server
