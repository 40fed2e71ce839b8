#pragma once

#include "account_service.hpp"

#include <string>

namespace lumabar::server {

struct LoginPage {
    int status;
    std::string html;
};

// The page the browser shows at the end of the login.
LoginPage login_page(LoginOutcome outcome);

} // namespace lumabar::server
