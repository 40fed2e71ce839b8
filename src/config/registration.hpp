#pragma once

#include "startup_error.hpp"

#include <expected>
#include <string_view>

namespace lumabar {

// Registers an install hash with the account service: one blocking POST of {"hash":"..."} to
// account_api_base + "/create_lumabar_user". A status of 200-299 is success; any other status
// or a transport failure is a non-fatal error; an HTTP client that cannot be set up is fatal.
std::expected<void, StartupError> send_api_request(std::string_view account_api_base,
                                                   std::string_view hash);

} // namespace lumabar
