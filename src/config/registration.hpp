#pragma once

#include "startup_error.hpp"

#include <chrono>
#include <expected>
#include <string_view>

namespace lumabar {

// How long a first start waits for the account service before it gives up: nothing is on the
// screen meanwhile.
inline constexpr std::chrono::seconds registration_limit{20};

// Registers an install hash with the account service: one blocking POST of {"hash":"..."} to
// account_api_base + "/create_lumabar_user". A status of 200-299 is success; any other status,
// a transport failure or no answer within `limit` is a non-fatal error; an HTTP client that
// cannot be set up is fatal.
std::expected<void, StartupError> send_api_request(std::string_view account_api_base,
                                                   std::string_view hash,
                                                   std::chrono::seconds limit = registration_limit);

} // namespace lumabar
