#pragma once

#include "account_service.hpp"

#include <string>
#include <string_view>

namespace lumabar::server {

struct LoginPage {
    int status;
    std::string html;
};

// The page the browser shows at the end of the login, or instead of the confirmation.
LoginPage login_page(LoginOutcome outcome);

// Asks the person to confirm linking the install `hash` (an install hash) to the Spotify
// account they log in to next. `token` (URL-safe base64) goes back with the form.
LoginPage confirm_page(std::string_view hash, bool relink, std::string_view token);

} // namespace lumabar::server
